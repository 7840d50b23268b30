#pragma once
// A job's steps as data. Each step's row says what kind of step it is, and its kind alone
// decides where the step may run: in a station's setup or its cycle, for real in a dry run,
// in the window's Open Job. A step's run function calls the operation the window's command
// calls, with the step's arguments as its inputs, and judges the outcome it returns; what the
// operator's view showed of it is never read back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/HandlerOutcome.h"
#include "console/OperationOutcome.h"

namespace ordevan::job {

struct Session;
struct JobSettings;

enum class StepKind : uint8_t {
  kConnect,          // finds the unit
  kDisconnect,       // closes the connection
  kSetting,          // a writer setting: the device, a voltage, a program option
  kRange,            // the data range the downloads send (START END)
  kFile,             // loads the data file
  kApproval,         // approves the image the downloads send, by its checksum
  kDownload,         // sends the image to the unit's buffer
  kUnitCheck,        // checks that the unit holds the job's settings and image
  kSocketOperation,  // Program, Verify, Erase, Blank Check: a result per socket
  kReading,          // reads the unit and changes nothing in it
  kIdentity,         // reads which unit it is: its sockets' ids
  kPageView,         // a page of the buffer or a device, for the operator to look at
  kAccess,           // the unit's password, counters and key lock, and reading its buffer back
  kMaintenance,      // installs firmware or FPGA code
};

// The steps a job is set up with: the settings, the range, the data file and its approval. None
// takes anything to or from the parts: the window's Open Job applies them, a dry run runs them
// for real, a station runs them once, at its setup.
bool SetsUpJob(StepKind kind);

// Where a station runs a step of each kind.
enum class StationPlace : uint8_t {
  kSetup,         // once, before the first cycle
  kCycle,         // in every cycle; the first of them starts the cycle
  kSetupOrCycle,  // either
  kStationsOwn,   // the station runs it itself during its setup, in its own order
  kEnd,           // the job's last step only; the station does it when it ends
  kNever,         // a station's job may not hold it
};
StationPlace StationPlaceOf(StepKind kind);

struct StepResult {
  Verdict outcome = Verdict::kOk;
  std::string detail;                               // why it failed, when it did
  std::optional<HandlerStatus> status;              // the operation's own status, when one ran
  std::optional<std::array<std::string, 8>> sockets;  // after a socket operation or a reading
  std::optional<std::string> checksum;              // after a checksum operation
  // After a buffer attestation that held: the SHA-256 of the unit's buffer over the range.
  std::optional<std::string> attestedSha256;
  std::vector<std::string> lines;                   // the step's own result lines
  // A Download or socket operation as it was recorded (recovered or interrupted included).
  std::optional<OperationOutcome> operation;
  // After the unit was found again: the writer settings sent to it again, and whether another
  // unit answered.
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;
};

using Args = std::vector<std::string>;

struct StepSpec {
  std::string_view name;
  StepKind kind;
  int argCount;
  std::string_view usage;  // e.g. "device NAME"
  std::string_view help;
  // A usage problem with the arguments, checked before anything is sent.
  std::function<std::optional<std::string>(const Args&)> check;
  std::function<StepResult(Session&, const Args&)> run;
  // For each password the step sends (current and new for change-password): the longest the
  // unit takes.
  std::vector<std::size_t> passwordLimits = {};
  // What the step pins of the settings the unit must hold (SettingsOfJob); none for most.
  void (*pins)(const Args&, JobSettings&) = nullptr;
  // The words its NAME argument may be, for completion; none when it has no NAME.
  std::vector<std::string> (*names)() = nullptr;
};

struct Step {
  const StepSpec* spec = nullptr;
  Args args;
};

// The step's run function on its arguments.
inline StepResult RunStep(Session& s, const Step& step) { return step.spec->run(s, step.args); }

// "open FILE" as the step was given.
std::string StepText(const Step& step);

}  // namespace ordevan::job
