#include "job/DryRun.h"

#include <filesystem>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "job/JobSettings.h"
#include "job/Session.h"
#include "job/StepTable.h"
#include "link/Packet.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"

namespace ordevan::job {
namespace {

namespace fs = std::filesystem;

// A program directory of the dry run's own, so the real one keeps its device list and image.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    path_ = platform::CreateScratchDirectory(platform::Utf8FromPath(base / "ordevan-dry-run"));
  }
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class SilentSink : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

// What Download would send from the console as the steps before it left it; nothing, with
// `why`, when Download would refuse.
std::optional<std::string> DownloadPlan(Session& s, std::string& why) {
  Console& console = s.console;
  const FormTexts& form = console.Form();
  const UnitState& state = console.Unit();
  const FrameState& frame = console.Frame();
  if (state.image.imageFilePath.empty()) {
    why = "no data file is loaded (an open step must come before it)";
    return std::nullopt;
  }
  ImageState image = state.image;
  DataInformationTexts texts = form.dataInfo;
  SilentSink sink;
  if (!ParseDataRange(image, texts, sink)) {
    why = "the data range is not valid: the start address must lie below the end";
    return std::nullopt;
  }
  const std::optional<SelectedDevice> selected = SelectedDeviceOf(console);
  if (frame.deviceSelection < 0 || !selected) {
    why = "no device is selected (a device step must come before it)";
    return std::nullopt;
  }
  const uint32_t start = image.dataStartAddress, end = image.dataEndAddress;
  const uint32_t memoryEnd = selected->memoryEnd;
  if (end > memoryEnd) {
    why = "the range ends at " + AddressToText(end) + ", past the device's memory, which ends at " +
          AddressToText(memoryEnd);
    return std::nullopt;
  }
  if (!ComputeFileChecksum(image, DataRange{start, end}, sink)) {
    why = "the checksum of the image over " + AddressToText(start) + "-" + AddressToText(end) +
          " could not be computed";
    return std::nullopt;
  }
  const std::string checksum = ChecksumToText(image.fileChecksum);
  std::optional<std::string> approved = s.approvedChecksum;
  if (!approved && !s.expected.checksumSteps.empty()) {
    approved = s.expected.checksumSteps.front().checksum;
  }
  if (approved && *approved != checksum) {
    why = "the file checksum over " + AddressToText(start) + "-" + AddressToText(end) + " is " +
          checksum + ", the job expects " + *approved + ": this is not the approved image";
    return std::nullopt;
  }
  constexpr uint32_t kBaseAlignment = 64;  // as Download aligns its first block
  const uint64_t base = start & ~(kBaseAlignment - 1);
  const uint64_t blocks = (uint64_t(end) - base) / cmd::kBlockSize + 1;
  std::vector<std::string> options;
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    if (state.options[bit]) options.emplace_back(ProgramOptionName(bit));
  }
  const std::string device(NameWithoutPadding(frame.deviceList[std::size_t(frame.deviceSelection)]));
  // "5.0V" as the selector shows it; "5.0 V" here.
  const auto volts = [](std::string_view entry) {
    return std::string(entry.substr(0, entry.size() - 1)) + " V";
  };
  const std::string vdd =
      frame.vddSelection >= 0 ? volts(VddList()[std::size_t(frame.vddSelection)]) : "unset";
  const std::string vpp =
      frame.vppSelection >= 0 ? volts(VppList()[std::size_t(frame.vppSelection)]) : "unset";
  return "would send the image over " + AddressToText(start) + "-" + AddressToText(end) +
         " (file checksum " + checksum + ") in " + std::to_string(blocks) + " blocks of " +
         std::to_string(cmd::kBlockSize) + " bytes, then the settings: device " + device +
         ", VDD " + vdd + ", VPP " + vpp + ", options " +
         (options.empty() ? std::string("none") : Joined(options, ", ")) + ", range " +
         AddressToText(start) + "-" + AddressToText(end) + ", checksum " + checksum;
}

}  // namespace

std::string PortsToScan(const DryRunRequest& request) {
  return std::string(request.simulate ? "the simulated unit, then " : "") +
         (request.ports.empty() ? "no port" : Joined(request.ports, " "));
}

std::optional<std::string> DryRun(const std::vector<Step>& steps, const DryRunRequest& request,
                                  ConsoleUi& ui, DryRunReport& report) {
  ScratchDirectory scratch;
  if (scratch.Path().empty()) return "no temporary directory could be made";
  ConsoleOptions options;
  options.programDirectory = scratch.Path() + "/";  // and no ports: nothing can be opened
  Console console(ui, RealClock(), options);
  if (!console.HoldsProgramDirectory()) return console.ProgramDirectoryRefusal();
  OnInitialUpdate(console);
  Session session(console);
  session.expected = SettingsOfJob(steps);
  session.sealed = request.sealed;
  session.standardInputCopy = request.standardInputCopy;

  report.Began();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const StepKind kind = step.spec->kind;
    const std::string head = "step " + std::to_string(i + 1) + ": " + StepText(step);
    std::string said;
    if (SetsUpJob(kind)) {
      const StepResult result = RunStep(session, step);
      if (result.outcome != Verdict::kOk) {
        return head + ": " + (result.detail.empty() ? "failed" : result.detail);
      }
      said = Joined(result.lines, ", ");
    } else if (kind == StepKind::kDownload) {
      std::string why;
      const auto plan = DownloadPlan(session, why);
      if (!plan) return head + ": " + why;
      said = *plan;
    } else if (kind == StepKind::kConnect) {
      said = "would scan " + PortsToScan(request);
    } else {
      said = "would run on the unit";
    }
    report.Planned(i, step, said);
  }
  return std::nullopt;
}

}  // namespace ordevan::job
