#pragma once
// One run of a job's steps on one console: what the steps share, and what the front end that
// runs them lends them: the operator it asks, where the passwords come from, where the records
// go, and how Download and the socket operations are run (a station's rules for a unit that
// disappears). A front end lends what it has; a step that needs what it was not lent fails.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/Operation.h"
#include "job/JobSettings.h"
#include "job/Step.h"
#include "firmware/Firmware.h"

namespace ordevan {
class Console;
class RecordSink;
struct RecordStation;
}  // namespace ordevan

namespace ordevan::job {

struct SealedRun;

// The operator at the front end that runs the job.
class JobOperator {
 public:
  virtual ~JobOperator() = default;
  // A yes-or-no question: the maintenance a connect under "ask" would do.
  virtual bool AskOperator(const std::string& question) = 0;
  // What the operator must hear at once, besides the log (a record file opened anew).
  virtual void PrintError(const std::string& line) = 0;
};

// Where the password steps take their passwords.
class PasswordSupply {
 public:
  // The longest line taken from any source: the longest password the unit takes, and a little.
  static constexpr std::size_t kMaxLine = 64;

  virtual ~PasswordSupply() = default;
  // `count` passwords (1, or 2 for current and new), one per prompt. Nothing when they cannot
  // be had: the reason in `error`, and `usage` set when the reason is the text itself.
  virtual std::optional<std::vector<std::string>> Take(int count,
                                                       const std::vector<std::string>& prompts,
                                                       std::string& error, bool& usage) = 0;
  // The unit took `next` as its password; the later steps give it.
  virtual void Changed(const std::string& next) = 0;
};

// Download and the socket operations of the steps, recorded.
class OperationRunner {
 public:
  virtual ~OperationRunner() = default;
  virtual StepResult Run(Session& s, Operation operation) = 0;
};

struct Session {
  explicit Session(Console& c) : console(c) {}

  Console& console;
  JobOperator* op = nullptr;          // none: a maintenance question is answered no
  PasswordSupply* passwords = nullptr;  // none: the password steps fail
  OperationRunner* operations = nullptr;  // none: Download and the socket operations fail
  RecordSink* recorder = nullptr;
  // The station and cycle the records name, when a station runs the steps.
  const RecordStation* station = nullptr;
  // A sealed job's package: its steps open only its data files' private copies, and only the
  // bytes it sealed.
  const SealedRun* sealed = nullptr;
  // What the job's own steps say the unit must hold.
  JobSettings expected;
  // The checksum the last expect-checksum step approved; every later download must send it.
  std::optional<std::string> approvedChecksum{};
  std::size_t checksumStepsRun = 0;
  // Standard input as read whole at the start, for a data file step that names "-" (empty:
  // standard input was not read for one).
  std::string standardInputCopy{};
  // Why a record could not be written; the step that produced it fails.
  std::string recordError{};
};

// USB Connect as a job runs it: under the "ask" policy the operator answers the maintenance
// question (no operator: no).
ConnectOutcome ConnectUnit(Session& s);

// The record file was opened anew (deleted or rotated away): said once, to the operator and
// in the log.
void TellRecorderNotice(Session& s);
// The audit trail of the unit's password, counters and key lock.
void RecordAccess(Session& s, Operation operation, HandlerStatus status);
// A step whose record could not be written does not pass for a recorded one.
StepResult WithRecordError(Session& s, StepResult r);

}  // namespace ordevan::job
