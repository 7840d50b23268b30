// The steps a job is set up with: the device, the voltages, the program options, the range, the
// data file and the checksum that approves it. Both front ends apply them through these
// functions, so a step is refused for the same reasons with the same words everywhere.
#include "catalogue/Catalogue.h"
#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/HexText.h"
#include "job/JobLoad.h"
#include "job/JobRules.h"
#include "job/StepRuns.h"
#include "job/StepTable.h"
#include "session/SelectorHandlers.h"
#include "session/WriterSettings.h"

namespace ordevan::job {
namespace {

// A settings change reached the unit only when its SETINFO was acknowledged. While disconnected
// only the form changes; the next Download's SETINFO carries every group.
StepResult SettingsSent(HandlerStatus status, const std::string& what) {
  switch (status) {
    case HandlerStatus::kOk:
    case HandlerStatus::kNotConnected: return Ok();
    case HandlerStatus::kNoReply:
      return Failed("the unit did not acknowledge the " + what + " (no reply to SETINFO)");
    case HandlerStatus::kHungUp:
    case HandlerStatus::kWriteFailed:
      return Failed("the unit did not acknowledge the " + what + " (" +
                    std::string(HandlerStatusText(status)) + ")");
    case HandlerStatus::kRefused: return Failed("the unit refused the " + what + " (SETINFO)");
    case HandlerStatus::kKeyLocked: return Failed("the key lock is on");
    case HandlerStatus::kBusy: return Failed("another operation runs");
    default: return Failed("the " + what + " did not reach the unit");
  }
}

}  // namespace

StepResult RunDevice(Session& s, const Args& a) {
  const HandlerOutcome<> selected = SelectDevice(s.console, *ChoiceByDisplayName(a[0]));
  if (selected.status == HandlerStatus::kKeyLocked) return Failed("the key lock is on");
  if (selected.status == HandlerStatus::kFileError) {
    return Failed("the device list could not be written; nothing was selected or sent");
  }
  const FrameState& frame = s.console.Frame();
  if (frame.deviceSelection != 0 || frame.deviceList.empty() ||
      NameWithoutPadding(frame.deviceList[0]) != a[0]) {
    return Failed("the device could not be selected");
  }
  return SettingsSent(selected.status, "settings of the device " + a[0]);
}

StepResult RunVdd(Session& s, const Args& a) {
  s.console.Frame().vddSelection = VddIndexOfText(a[0]);
  s.console.ShowFrameValues();
  return SettingsSent(OnVddSelChange(s.console).status, "VDD " + a[0] + " V");
}

StepResult RunVpp(Session& s, const Args& a) {
  const int index = VppIndexOfText(a[0]);
  s.console.Frame().vppSelection = index;
  s.console.ShowFrameValues();
  const StepResult sent = SettingsSent(OnVppSelChange(s.console).status, "VPP " + a[0] + " V");
  if (sent.outcome != Verdict::kOk) return sent;
  if (s.console.Frame().vppSelection != index) {
    return Failed("VPP " + a[0] + " V is below 4.4 V with VDD 5.0 V; it became 5.0 V");
  }
  return Ok();
}

StepResult RunOption(Session& s, const Args& a) {
  const std::size_t bit = *ProgramOptionBit(a[0]);
  const int wanted = a[1] == "on" ? 1 : 0;
  UnitState& state = s.console.Unit();
  if (!state.optionEnabled[bit] && bit != option_bit::kAutoHardLock) {
    return Failed("the option " + a[0] + " is not offered for the selected device");
  }
  // As every other setting step, one the unit holds already is refused under the key lock.
  if (state.options[bit] == wanted) {
    return state.connected && state.keyLock ? Failed("the key lock is on") : Ok();
  }
  const StepResult sent =
      SettingsSent(OnToggleProgramOption(s.console, bit).status, "option " + a[0]);
  if (sent.outcome != Verdict::kOk) return sent;
  // The unit acknowledged, and GETINFO shows what it holds now.
  if (state.options[bit] != wanted) return Failed("the unit did not take the option");
  return Ok();
}

StepResult RunRange(Session& s, const Args& a) {
  FormTexts& form = s.console.Form();
  UnitState& state = s.console.Unit();
  form.dataInfo.startAddress = a[0];
  form.dataInfo.endAddress = a[1];
  // The range is read from the address boxes: they show the step's addresses first.
  s.console.ShowFormValues();
  const bool valid = ParseDataRange(state.image, form.dataInfo, s.console.ImageSink());
  s.console.ShowFormValues();
  if (!valid) return Failed("the start address must lie below the end address");
  return Ok();
}

StepResult RunOpen(Session& s, const Args& a, DataFileReading reading) {
  if (!s.console.Unit().idle) return Failed("another operation runs");
  // "-": the copy of standard input the front end made.
  const bool standardInput = a[0] == "-";
  if (standardInput && s.standardInputCopy.empty()) return Failed("standard input was not read");
  const SealedRun::File* sealed = s.sealed ? s.sealed->FileAt(a[0]) : nullptr;
  if (s.sealed && !sealed) return Failed("the file " + a[0] + " is not one the sealed job holds");
  ImageState& image = s.console.Unit().image;
  const bool digest = image.digestSource;
  if (sealed) image.digestSource = true;
  const HandlerOutcome<DataFileProblem> opened =
      LoadDataFile(s.console, {standardInput ? s.standardInputCopy : a[0], reading});
  image.digestSource = digest;
  if (!opened.Ok()) {
    const std::string why = DataFileProblemText(opened.data);
    return Failed("the file " + a[0] + (why.empty() ? " could not be loaded" : " " + why));
  }
  // What was converted must be what was verified, whatever happened to the copy meanwhile.
  if (sealed && image.sourceSha256 != sealed->sha256) {
    const std::string read = image.sourceSha256;
    image = {};
    image.digestSource = digest;
    return Failed("the file " + sealed->name + " as read (SHA-256 " +
                  (read.empty() ? std::string("unknown") : read) +
                  ") is not the sealed one (" + sealed->sha256 + "); nothing was loaded");
  }
  const FormTexts& form = s.console.Form();
  const UnitState& state = s.console.Unit();
  StepResult r;
  r.checksum = ChecksumToText(state.image.fileChecksum);
  r.lines = {"range: " + form.dataInfo.startAddress + " " + form.dataInfo.endAddress,
             "file checksum: " + form.dataInfo.checksum};
  // Intel hex and binary say nothing more, as they always have.
  const DataFileFormat format = state.image.format;
  if (format == DataFileFormat::kSRecord || format == DataFileFormat::kElf) {
    r.lines.push_back("format: " + std::string(DataFileFormatName(format)));
  }
  if (!state.image.imageName.empty()) r.lines.push_back("name: " + Printable(state.image.imageName));
  return r;
}

StepResult RunExpectChecksum(Session& s, const Args& a) {
  const std::string want = UpperCase(a[0]);
  const std::size_t index = s.checksumStepsRun++;
  if (s.console.Unit().image.imageFilePath.empty()) return Failed("no data file is loaded");
  // The image is approved as the next download will send it, whatever range steps follow.
  std::optional<Range> range;
  if (index < s.expected.checksumSteps.size()) range = s.expected.checksumSteps[index].range;
  if (!range) range = RangeToDownload(s.console);
  if (!range) return Failed("the data range is not valid: the start address must lie below the end");
  const auto sum = ChecksumOverRange(s.console, *range);
  if (!sum) return Failed("the checksum of the loaded image over " + RangeText(*range) +
                          " could not be computed");
  const std::string have = ChecksumToText(*sum);
  if (have != want) {
    return Failed("the file checksum is " + have + ", the job expects " + want +
                  ": this is not the approved image (the checksum over " + RangeText(*range) +
                  ", the range the download sends)");
  }
  s.approvedChecksum = want;
  return Ok();
}

}  // namespace ordevan::job
