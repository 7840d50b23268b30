#include "records/StationCycle.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "console/Console.h"

namespace ordevan {
namespace {

bool PassWord(const std::string& word) { return word == "Success" || word == "Done"; }

nlohmann::ordered_json Texts(const SocketTexts& texts) {
  auto array = nlohmann::ordered_json::array();
  for (const std::string& t : texts) array.push_back(RecordText(t));
  return array;
}

nlohmann::ordered_json CountersJson(const UnitCounters& c) {
  return {{"success", c.success}, {"fail", c.fail}};
}

}  // namespace

void JudgeCycle(CycleReport& report, bool ranEveryStep) {
  report.passed.reset();
  bool anyResults = false;
  bool failedStep = !ranEveryStep;
  std::array<bool, kSocketCount> passed;
  passed.fill(true);
  for (const CycleStep& step : report.steps) {
    if (step.verdict == Verdict::kInterrupted) {
      report.outcome = Verdict::kInterrupted;
      return;
    }
    if (step.sockets) {
      anyResults = true;
      for (std::size_t n = 0; n < passed.size(); ++n) passed[n] = passed[n] && PassWord((*step.sockets)[n]);
    }
    if (step.verdict != Verdict::kOk && step.verdict != Verdict::kSocketFailed) failedStep = true;
    if (step.verdict == Verdict::kSocketFailed && !step.sockets) failedStep = true;
  }
  if (failedStep || !anyResults) {
    report.outcome = Verdict::kFailed;
    return;
  }
  report.passed = passed;
  const bool all = std::all_of(passed.begin(), passed.end(), [](bool p) { return p; });
  report.outcome = all ? Verdict::kOk : Verdict::kSocketFailed;
}

void DescribeUnit(Console& console, CycleReport& report) {
  const FormTexts& form = console.Form();
  const UnitState& state = console.Unit();
  report.host = RecordHostName();
  report.port = console.Port().PortName();
  report.firmware = FormatText("%x.%02x", unsigned(state.reported.firmwareVersion >> 8),
                               unsigned(state.reported.firmwareVersion & 0xFF));
  report.device = form.settingDevice;
  report.vdd = form.settingVdd;
  report.vpp = form.settingVpp;
  report.optionBits = FormatText("%02X", unsigned(state.reported.optionBits));
  report.dataFile = std::filesystem::path(state.image.sourceFilePath).filename().string();
  report.fileChecksum = form.dataInfo.checksum;
  report.dataStart = form.dataInfo.startAddress;
  report.dataEnd = form.dataInfo.endAddress;
}

std::string CycleRecordLine(const CycleReport& c) {
  nlohmann::ordered_json r;
  r["schema"] = kRecordSchema;
  r["record"] = "cycle";
  r["time"] = c.time;
  r["host"] = RecordText(c.host);
  r["station"] = RecordName(c.who.station);
  if (!c.who.operatorName.empty()) r["operator"] = RecordName(c.who.operatorName);
  if (!c.who.lot.empty()) r["lot"] = RecordName(c.who.lot);
  r["cycle"] = c.who.cycle.value_or(0);
  r["port"] = RecordText(c.port);
  r["firmware"] = c.firmware;
  r["device"] = RecordText(c.device);
  r["vdd"] = RecordText(c.vdd);
  r["vpp"] = RecordText(c.vpp);
  r["option_bits"] = c.optionBits;
  r["data_file"] = RecordText(c.dataFile);
  r["file_checksum"] = RecordText(c.fileChecksum);
  r["file_sha256"] = c.fileSha256;
  r["data_start"] = RecordText(c.dataStart);
  r["data_end"] = RecordText(c.dataEnd);
  r["socket_ids"] = c.socketIds ? Texts(*c.socketIds) : nlohmann::ordered_json();
  r["counters_before"] = c.countersBefore ? CountersJson(*c.countersBefore) : nlohmann::ordered_json();
  r["counters_after"] = c.countersAfter ? CountersJson(*c.countersAfter) : nlohmann::ordered_json();
  auto steps = nlohmann::ordered_json::array();
  for (const CycleStep& s : c.steps) {
    nlohmann::ordered_json step;
    step["step"] = s.name;
    step["outcome"] = VerdictName(s.verdict);
    if (s.status) step["status"] = StatusName(*s.status);
    if (!s.detail.empty()) step["detail"] = RecordText(s.detail);
    if (!s.recoveredBy.empty()) step["recovered_by"] = s.recoveredBy;
    if (!s.settingsRestored.empty()) step["settings_restored"] = s.settingsRestored;
    if (s.otherUnit) step["other_unit"] = true;
    if (s.sockets) step["sockets"] = Texts(*s.sockets);
    if (s.readings) step["readings"] = Texts(*s.readings);
    if (s.checksum) step["checksum"] = RecordText(*s.checksum);
    step["duration_ms"] = s.durationMs;
    steps.push_back(step);
  }
  r["steps"] = steps;
  r["outcome"] = VerdictName(c.outcome);
  if (!c.detail.empty()) r["detail"] = RecordText(c.detail);
  if (c.passed) {
    auto sockets = nlohmann::ordered_json::array();
    for (bool p : *c.passed) sockets.push_back(p ? "pass" : "fail");
    r["sockets"] = sockets;
  }
  r["duration_ms"] = c.durationMs;
  return r.dump();
}

}  // namespace ordevan
