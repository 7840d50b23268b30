#pragma once
// The steps of a headless job: each calls the operation the window's command calls, with the
// step's arguments as its inputs, and judges the outcome it returns; what the operator's view
// showed of it is never read back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/HandlerOutcome.h"
#include "imagefiles/DataFileProblem.h"
#include "console/OperationOutcome.h"

namespace ordevan {
class Console;
class RecordSink;
struct RecordStation;
}

namespace ordevan::cli {

class CliUi;
class PasswordSource;


struct StepResult {
  Verdict outcome = Verdict::kOk;
  std::string detail;                               // why it failed, when it did
  std::optional<HandlerStatus> status;              // the operation's own status, when one ran
  std::optional<std::array<std::string, 8>> sockets;  // after a socket operation
  std::optional<std::string> checksum;              // after a checksum operation
  std::vector<std::string> lines;                   // the step's own result lines
  // A Download or socket operation as it was recorded (recovered or interrupted included).
  std::optional<OperationOutcome> operation;
  // After the unit was found again: the writer settings sent to it again, and whether another
  // unit answered (see Session::reconnected).
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;
};

// What the job's own steps say the unit must hold; expect-unit compares GETINFO with it.
struct JobSettings {
  std::optional<std::string> partName;
  std::optional<std::string> vdd;  // as the form shows it, "5.0"
  std::optional<std::string> vpp;
  std::array<std::optional<bool>, 7> options;
  std::optional<std::string> rangeStart, rangeEnd;  // "%08X"
  std::optional<std::string> checksum;              // "%04X"
  // Each expect-checksum step in job order, with the range the next download will send when
  // a range step between them sets it (none: the range loaded when the step runs).
  struct ChecksumStep {
    std::string checksum;
    std::optional<std::pair<uint32_t, uint32_t>> range;
  };
  std::vector<ChecksumStep> checksumSteps;
};

struct Session {
  Console& console;
  CliUi& ui;
  RecordSink* recorder = nullptr;
  JobSettings expected;
  bool reconnect = false;
  // Scans after the unit disappeared, one second apart, before the job gives up.
  int reconnectScans = 30;
  // The checksum the last expect-checksum step approved; every later download must send it.
  std::optional<std::string> approvedChecksum{};
  std::size_t checksumStepsRun = 0;
  // Why a cycle record could not be written; the step that produced it fails.
  std::string recordError{};
  // The station and cycle the records name, when a station runs the steps.
  const RecordStation* station = nullptr;
  // Where the password steps take their passwords; none: they fail.
  PasswordSource* passwords = nullptr;
  // The sockets' ids read when a station was set up: a unit found again with other ids is
  // another unit.
  std::optional<std::array<std::string, 8>> setupSocketIds{};
  // What finding the unit again came to during the step that runs now.
  struct Reconnected {
    std::vector<std::string> settingsRestored;  // "device", "vdd", "vpp", "options"
    bool otherUnit = false;
  };
  Reconnected reconnected{};
};

struct StepSpec {
  std::string_view name;
  int argCount;
  std::string_view usage;  // e.g. "device NAME"
  std::string_view help;
  // A usage problem with the arguments, checked before anything is sent.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> check;
  std::function<StepResult(Session&, const std::vector<std::string>&)> run;
  // For each password the step sends (current and new for change-password): the longest the
  // unit takes.
  std::vector<std::size_t> passwordLimits = {};
};

struct Step {
  const StepSpec* spec = nullptr;
  std::vector<std::string> args;
};

const std::vector<StepSpec>& StepTable();
const StepSpec* FindStep(std::string_view name);
// open and open-binary: the steps that load the data file, and how each reads it.
bool OpensDataFile(std::string_view stepName);
DataFileReading DataFileReadingOf(std::string_view stepName);

// Splits tokens into steps by their fixed argument counts; a usage error names the problem.
bool ParseSteps(const std::vector<std::string>& tokens, std::vector<Step>& steps,
                std::string& error);
// A job file: one step per line (its last argument may hold blanks: the rest of the line), blank
// lines and lines starting with # ignored; a byte-order mark in front is skipped. LF, CR LF and a
// bare CR each end a line. A line that is none of these is a usage error naming the line. The
// files the steps name are found from the job file's folder, each step's alike where a line
// holds several.
// With `sha256`, the SHA-256 of the file's bytes as they were read.
bool ReadJobFile(const std::string& path, std::vector<std::string>& tokens, std::string& error,
                 std::string* sha256 = nullptr);
// The same for a job's text in memory (a sealed job's), its file arguments as written; `name`
// names it in messages.
bool ParseJobText(std::string_view text, const std::string& name, std::vector<std::string>& tokens,
                  std::string& error);
// The longest job file line taken.
inline constexpr std::size_t kMaxJobLine = 4096;

// What is wrong with the password file's lines for this job's password steps (line 1 for every
// step, line 2 as the new password of change-password, which later steps then use); nothing
// when they fit.
std::optional<std::string> PasswordFileProblem(const std::vector<Step>& steps,
                                               const std::vector<std::string>& lines);

// The settings a job's steps pin, gathered before anything runs.
JobSettings SettingsOfJob(const std::vector<Step>& steps);

// Whether the unit's buffer holds the image the next download would send as far as its 16-bit
// sums tell, asked without sending it: its settings are the job's, GETINFO reports the range
// and checksum of that download, and its Buffer Checksum answers as it did after this program
// directory's last complete Download to it. Another image with the same sums passes too. When
// not, why not.
struct ImageHeld {
  bool held = false;
  std::string why;
};
ImageHeld UnitHoldsImage(Session& s);
// The record file was opened anew (deleted or rotated away): said once, on standard error and
// in the log.
void TellRecorderNotice(Session& s);
// How the settings the unit reports (after the last GETINFO) differ from the job's; empty when
// they do not.
std::vector<std::string> SettingsDifferences(Session& s);

// The steps' help, for --help.
std::string StepsHelp();

// The program options as the option step names them, in the order of their bits.
std::vector<std::string> ProgramOptionNames();
std::string_view ProgramOptionName(std::size_t bit);

}  // namespace ordevan::cli
