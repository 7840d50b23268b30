#include "window/ProductionJob.h"

#include <filesystem>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "catalogue/Catalogue.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/JobRules.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/HexText.h"
#include "records/BufferMemory.h"
#include "records/RecordFile.h"
#include "session/Connection.h"
#include "session/SelectorHandlers.h"
#include "session/WriterSettings.h"

namespace ordevan::ui {
namespace {

// Logs nothing: the checks look at the image without a second File Checksum in the log.
class SilentSink final : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

// The entry of a voltage list that reads `volts` with its "V".
template <typename List>
int VoltageIndex(const List& list, const std::string& volts) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::string_view(list[i]) == volts + "V") return int(i);
  }
  return -1;
}

std::optional<std::size_t> OptionBit(const std::string& name) {
  const std::vector<std::string> names = cli::ProgramOptionNames();
  for (std::size_t bit = 0; bit < names.size(); ++bit) {
    if (names[bit] == name) return bit;
  }
  return std::nullopt;
}

// A settings change reached the unit only when its SETINFO was acknowledged.
std::string NotSent(HandlerStatus status, const std::string& what) {
  if (status == HandlerStatus::kOk) return {};
  if (status == HandlerStatus::kKeyLocked) return "the key lock is on; " + what + " was not set";
  return "the unit did not take " + what + " (" + std::string(HandlerStatusText(status)) + ")";
}

// A device's name as the selector shows it, without the padding of its record.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The checksum `want` over `range`, or the range Download sends when none is given.
std::string ChecksumDiffers(Console& console, const std::string& want,
                            std::optional<std::pair<uint32_t, uint32_t>> range) {
  if (console.Unit().image.imageFilePath.empty()) return "no data file is loaded";
  if (!range) range = cli::RangeToDownload(console);
  if (!range) return "the data range is not valid: the start address must lie below the end";
  const auto sum = cli::ChecksumOverRange(console, *range);
  if (!sum) return "the checksum of the image over " + cli::RangeText(*range) + " could not be computed";
  if (ChecksumToText(*sum) == want) return {};
  return "the file checksum over " + cli::RangeText(*range) + ", the range to download, is " +
         ChecksumToText(*sum) + ", the job expects " + want + ": this is not the approved image";
}

std::string ApplyStep(Console& console, const ProductionJob& job, const cli::Step& step,
                      std::size_t& checksumSteps) {
  const std::string name(step.spec->name);
  const std::vector<std::string>& a = step.args;
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  FrameState& frame = console.Frame();
  if (name == "device") {
    const HandlerOutcome<> selected = SelectDevice(console, *ChoiceByDisplayName(a[0]));
    if (frame.deviceSelection != 0 || frame.deviceList.empty() ||
        Trimmed(DisplayName(frame.deviceList[0])) != a[0]) {
      return "the device " + a[0] + " could not be selected (" +
             std::string(HandlerStatusText(selected.status)) + ")";
    }
    return NotSent(selected.status, "the settings of the device " + a[0]);
  }
  if (name == "vdd") {
    frame.vddSelection = VoltageIndex(VddList(), a[0]);
    console.ShowFrameValues();
    return NotSent(OnVddSelChange(console).status, "VDD " + a[0] + " V");
  }
  if (name == "vpp") {
    const int index = VoltageIndex(VppList(), a[0]);
    frame.vppSelection = index;
    console.ShowFrameValues();
    const std::string why = NotSent(OnVppSelChange(console).status, "VPP " + a[0] + " V");
    if (!why.empty()) return why;
    if (frame.vppSelection != index) return "VPP " + a[0] + " V is below 4.4 V with VDD 5.0 V";
    return {};
  }
  if (name == "option") {
    const std::size_t bit = *OptionBit(a[0]);
    const int wanted = a[1] == "on" ? 1 : 0;
    if (!state.optionEnabled[bit] && bit != option_bit::kAutoHardLock) {
      return "the option " + a[0] + " is not offered for the selected device";
    }
    if (state.options[bit] == wanted) return {};
    if (std::string why = NotSent(OnToggleProgramOption(console, bit).status, "the option " + a[0]);
        !why.empty()) {
      return why;
    }
    return state.options[bit] == wanted ? std::string() : "the unit did not take the option " + a[0];
  }
  if (cli::OpensDataFile(name)) {
    const HandlerOutcome<DataFileProblem> opened =
        LoadDataFile(console, {a[0], cli::DataFileReadingOf(name)});
    if (opened.Ok()) return {};
    const std::string why = DataFileProblemText(opened.data);
    return "the file " + a[0] + (why.empty() ? " could not be loaded" : " " + why);
  }
  if (name == "range") {
    form.dataInfo.startAddress = a[0];
    form.dataInfo.endAddress = a[1];
    const bool valid = ParseDataRange(state.image, form.dataInfo, console.ImageSink());
    console.ShowFormValues();
    return valid ? std::string() : "the start address of the range must lie below its end";
  }
  if (name == "expect-checksum") {
    const std::size_t index = checksumSteps++;
    const cli::JobSettings::ChecksumStep& expected = job.expected.checksumSteps[index];
    return ChecksumDiffers(console, expected.checksum, expected.range);
  }
  // The operations are the operator's to run; connect and disconnect too.
  return {};
}

void Count(std::array<SocketTally, kSocketCount>& yield, Operation operation,
           const OperationOutcome& outcome) {
  // As the yield statistics count: Program and Verify results.
  const std::optional<SocketMask> failed = outcome.FailureMask();
  if ((operation != Operation::kProgram && operation != Operation::kVerify) || !failed) return;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    SocketTally& t = yield[std::size_t(socket - 1)];
    ++t.cycles;
    if (failed->Has(socket)) {
      ++t.fails;
    } else {
      ++t.passes;
    }
  }
}

}  // namespace

bool ReadProductionJob(const std::string& path, ProductionJob& job, std::string& error) {
  std::vector<std::string> tokens;
  if (!cli::ReadJobFile(path, tokens, error, &job.sha256)) return false;
  std::vector<cli::Step> steps;
  if (!cli::ParseSteps(tokens, steps, error)) {
    error = "job file " + path + ": " + error;
    return false;
  }
  job.path = path;
  job.name = std::filesystem::path(path).filename().string();
  job.expected = cli::SettingsOfJob(steps);
  job.steps = std::move(steps);
  return true;
}

std::string JobRecordPath(const std::string& jobPath) {
  return std::filesystem::path(jobPath).replace_extension(".jsonl").string();
}

std::string ApplyJobSettings(Console& console, const ProductionJob& job) {
  std::size_t checksumSteps = 0;
  for (const cli::Step& step : job.steps) {
    std::string why = ApplyStep(console, job, step, checksumSteps);
    if (!why.empty()) return std::string(step.spec->name) + ": " + why;
  }
  return {};
}

std::string ImageNotApproved(Console& console, const ProductionJob& job) {
  if (!job.expected.checksum) return {};
  return ChecksumDiffers(console, *job.expected.checksum, std::nullopt);
}

std::string UnitDoesNotHoldJobImage(Console& console, const ProductionJob& job,
                                    const std::optional<DownloadedImage>& downloaded) {
  CCommPort& port = console.Port();
  if (!console.Unit().connected || !port.IsRunning()) return "no unit is connected";
  if (!downloaded) {
    return "no Download of the job's image has completed over this connection: download it "
           "first";
  }
  // A unit found again may be another, or may have been loaded by another PC meanwhile.
  if (downloaded->connection != port.Connection() || port.HungUp()) {
    return "no Download of the job's image has completed over this connection (the port was "
           "closed or hung up since the last one): download it first";
  }
  if (!ReadUnitInfo(console).Ok()) return "the unit did not answer GETINFO";
  const UnitInfo& now = console.Unit().reported;
  const UnitInfo& then = downloaded->unit;
  if (now.dataStart != then.dataStart || now.dataEnd != then.dataEnd ||
      now.dataChecksum != then.dataChecksum) {
    return FormatText("the unit reports %08X-%08X %04X, the job's image downloaded is "
                      "%08X-%08X %04X: download it again",
                      now.dataStart, now.dataEnd, unsigned(now.dataChecksum), then.dataStart,
                      then.dataEnd, unsigned(then.dataChecksum));
  }
  std::string differences;
  for (const std::string& d : cli::SettingsDifferences(console.Form(), now, job.expected)) differences += "; " + d;
  if (!differences.empty()) return "the unit's settings differ from the job's" + differences;
  // The settings the job leaves to the device's defaults must stay as the Download left them.
  if (now.partName != then.partName || now.manufacturerCode != then.manufacturerCode ||
      now.deviceType != then.deviceType) {
    return "the unit's device is " + now.partName + ", at the Download it was " + then.partName;
  }
  if (now.vdd != then.vdd || now.vpp != then.vpp) {
    return FormatText("the unit's VDD and VPP are %d and %d tenths of a volt, at the Download "
                      "they were %d and %d",
                      now.vdd, now.vpp, then.vdd, then.vpp);
  }
  if (now.optionBits != then.optionBits) {
    return FormatText("the unit's options are %02X, at the Download they were %02X",
                      unsigned(now.optionBits), unsigned(then.optionBits));
  }
  return {};
}

ProductionMode::ProductionMode(Console& console, RecordSink* stationRecorder,
                               std::function<void(const std::string&)> report)
    : console_(console), stationRecorder_(stationRecorder), report_(std::move(report)) {}

ProductionMode::~ProductionMode() = default;

RecordSink* ProductionMode::Recorder() const {
  if (job_ && jobRecorder_) return jobRecorder_.get();
  return stationRecorder_;
}

std::string ProductionMode::Open(const std::string& path) {
  if (job_) return "a job is open already";
  if (!console_.Unit().connected) {
    return "no unit is connected: connect it first, the job's settings go to it as they are "
           "applied";
  }
  auto job = std::make_unique<ProductionJob>();
  std::string error;
  if (!ReadProductionJob(path, *job, error)) return error;
  // A station's own record file keeps every cycle; without one the job brings its own.
  std::unique_ptr<RecordFile> recorder;
  if (!stationRecorder_) {
    const std::string records = JobRecordPath(path);
    recorder = RecordFile::Open(records, report_, error);
    if (!recorder) return "its record file " + records + " cannot be opened: " + error;
  }
  if (std::string why = ApplyJobSettings(console_, *job); !why.empty()) return why;
  context_.jobSha256 = job->sha256;
  job_ = std::move(job);
  jobRecorder_ = std::move(recorder);
  // A Download before the job was opened is not the job's.
  downloaded_.reset();
  yield_ = {};
  return {};
}

HandlerStatus ProductionMode::Leave(std::string& password) {
  const SecretGuard wipe{&password};
  if (!job_) return HandlerStatus::kOk;
  if (!console_.Unit().connected) return HandlerStatus::kNotConnected;
  const HandlerStatus checked = CheckPassword(console_, password).status;
  if (checked != HandlerStatus::kOk) return checked;
  job_.reset();
  jobRecorder_.reset();
  context_ = {};
  downloaded_.reset();
  return HandlerStatus::kOk;
}

std::optional<std::string> ProductionMode::Prepare(Operation operation) {
  if (!job_ || !console_.Unit().connected) return std::nullopt;
  if (operation == Operation::kDownload) {
    if (std::string why = ImageNotApproved(console_, *job_); !why.empty()) return why;
    // What was remembered goes before the first block, so a Download cut short leaves nothing
    // that could vouch for a half-new buffer.
    BufferMemory memory(console_.Frame().programDirectory);
    std::string error;
    if (!memory.Forget(console_.Port().PortName(), error)) {
      return "the buffer memory " + memory.Path() + " cannot be written: " + error;
    }
    downloaded_.reset();
    return std::nullopt;
  }
  if (std::string why = UnitDoesNotHoldJobImage(console_, *job_, downloaded_); !why.empty()) {
    return why;
  }
  return std::nullopt;
}

OperationOutcome ProductionMode::Run(Operation operation) {
  // Whatever the Download leaves in the buffer, it is no longer the image downloaded before.
  if (operation == Operation::kDownload) downloaded_.reset();
  OperationOutcome outcome = RunAndRecord(console_, operation, Recorder(), RecordContext());
  if (!job_) return outcome;
  if (operation == Operation::kDownload && outcome.verdict == Verdict::kOk) {
    // The unit provably holds the approved image now, when it reports what was sent.
    const UnitState& state = console_.Unit();
    const auto range = cli::RangeToDownload(console_);
    const auto sum = range ? cli::ChecksumOverRange(console_, *range) : std::nullopt;
    if (sum && state.reported.dataStart == range->first && state.reported.dataEnd == range->second &&
        state.reported.dataChecksum == *sum && !console_.Port().HungUp()) {
      downloaded_ = DownloadedImage{console_.Port().Connection(), state.reported};
    }
    // For the headless front end, which may take it as proof where the operator says so.
    BufferMemory memory(console_.Frame().programDirectory);
    std::string error;
    if (const auto answer = AskBufferChecksum(console_)) {
      memory.Remember(BufferKeyOf(console_), *answer, error);
    }
  }
  Count(yield_, operation, outcome);
  return outcome;
}

}  // namespace ordevan::ui
