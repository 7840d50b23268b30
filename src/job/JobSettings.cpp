#include "job/JobSettings.h"

#include "catalogue/Catalogue.h"
#include "imagefiles/HexText.h"
#include "job/StepRuns.h"
#include "job/StepTable.h"

namespace ordevan::job {
namespace {

using Range = std::pair<uint32_t, uint32_t>;

// The checked addresses of a range step.
Range RangeOf(const Args& a) { return {*AddressTextToNumber(a[0]), *AddressTextToNumber(a[1])}; }

// "5.0V" as the form shows it: "5.0".
std::string Volts(std::string_view entry) { return std::string(entry.substr(0, entry.size() - 1)); }

}  // namespace

void PinDevice(const Args& a, JobSettings& e) { e.partName = a[0]; }

void PinVdd(const Args& a, JobSettings& e) {
  e.vdd = Volts(VddList()[std::size_t(VddIndexOfText(a[0]))]);
}

void PinVpp(const Args& a, JobSettings& e) {
  e.vpp = Volts(VppList()[std::size_t(VppIndexOfText(a[0]))]);
}

void PinOption(const Args& a, JobSettings& e) { e.options[*ProgramOptionBit(a[0])] = a[1] == "on"; }

void PinRange(const Args& a, JobSettings& e) {
  const Range range = RangeOf(a);
  e.rangeStart = AddressToText(range.first);
  e.rangeEnd = AddressToText(range.second);
}

void PinChecksum(const Args& a, JobSettings& e) {
  e.checksum = UpperCase(a[0]);
  e.checksumSteps.push_back({*e.checksum, std::nullopt});
}

JobSettings SettingsOfJob(const std::vector<Step>& steps) {
  JobSettings e;
  // The approvals whose download is still to come, each with the range the next download
  // sends: the last range step after it, unless another data file brings its own range.
  std::vector<std::pair<std::size_t, std::optional<Range>>> waiting;
  for (const Step& step : steps) {
    switch (step.spec->kind) {
      case StepKind::kDownload:
        for (const auto& [index, planned] : waiting) e.checksumSteps[index].range = planned;
        waiting.clear();
        break;
      case StepKind::kRange:
        for (auto& w : waiting) w.second = RangeOf(step.args);
        break;
      case StepKind::kFile:
        for (auto& w : waiting) w.second.reset();
        break;
      default: break;
    }
    if (step.spec->pins) step.spec->pins(step.args, e);
    // An approval's pin adds its checksum step.
    if (step.spec->kind == StepKind::kApproval && !e.checksumSteps.empty()) {
      waiting.push_back({e.checksumSteps.size() - 1, std::nullopt});
    }
  }
  return e;
}

}  // namespace ordevan::job
