/*
 * Asks each serial port of a list for its unit and turns the answers into JSON or a line of text.
 * ListUnits runs ProbeUnit port by port; a probe that is answered copies what its console gathered
 * into a UnitReport, and UnitObject and UnitLine work from that report alone, with no further talk
 * on the line. A port that is busy or denied leaves a note, a silent one leaves nothing.
 */
#include "station/UnitList.h"

#include <filesystem>
#include <system_error>

#include "job/StepTable.h"
#include "console/Console.h"
#include "link/Clock.h"
#include "session/Connection.h"

namespace ordevan::station {
namespace {

// Shows nothing to anyone: the probe has no form and no operator.
class SilentUi final : public ConsoleUi {
 public:
  void ShowFormValues(const FormTexts&, const UnitState&) override {}
  // Leaves the texts and the state as they were handed in, so a probe takes no input from a form.
  void TakeFormValues(FormTexts&, UnitState&) override {}
  void ScrollLogToEnd() override {}
  void ShowFrameValues(const FrameState&) override {}
  void TakeFrameValues(FrameState&) override {}
  void MessageBox(const std::string&, MessageKind) override {}
  void MessageBoxFromWatchThread(const std::string&) override {}
  void ShowProgress(const ProgressEvent&) override {}
  void PumpPaint() override {}
};

// High byte in hex without padding, low byte as two hex digits: 0x0102 gives "1.02" and 0x1A05
// gives "1a.05".
std::string Version(uint16_t v) { return FormatText("%x.%02x", unsigned(v >> 8), unsigned(v & 0xFF)); }

// Names come lowest bit first: 0x05 gives the names of bits 0 and 2. Bits from kCount upwards are
// ignored.
std::vector<std::string> OptionNames(uint8_t bits) {
  std::vector<std::string> names;
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    if ((bits >> bit) & 1) names.emplace_back(job::ProgramOptionName(bit));
  }
  return names;
}

std::string Volts(int8_t tenths) { return VoltageText(tenths); }

}  // namespace

// Writes `report` only when it returns kUnit; with the other results the caller's report stays as
// it was.
Probe ProbeUnit(const std::string& port, UnitReport& report) {
  SilentUi ui;
  Console console(ui, RealClock(), ConsoleOptions{});
  // A reference, so opening and closing here act on the port the console itself hands out.
  CCommPort& line = console.Port();
  if (!line.Open(port, kBaudRate, 8, CCommPort::kOneStopBit, CCommPort::kNoParity)) {
    if (line.LastOpenBusy()) return Probe::kBusy;
    if (line.LastOpenDeniedPermission()) return Probe::kDenied;
    // Other failures to open count as silence, so ListUnits passes over such a port without a
    // note.
    return Probe::kSilent;
  }
  // The outcome is kept rather than returned at once, so that the port is closed whether or not
  // the unit answered.
  const bool answered = ReadUnitInfo(console).Ok();
  line.Close();
  if (!answered) return Probe::kSilent;
  const UnitState& state = console.Unit();
  report.port = port;
  report.stableName = StableName(port);
  report.unit = state.reported;
  report.successCounter = state.successCounter;
  report.failCounter = state.failCounter;
  report.keyLock = state.keyLock != 0;
  return Probe::kUnit;
}

std::string StableName(const std::string& port, const std::string& directory) {
  std::error_code ec;
  // Resolves links and needs an existing path; a port that is not there ends in an empty name.
  const auto device = std::filesystem::canonical(port, ec);
  if (ec) return {};
  // When the directory cannot be opened, the error code makes this an end iterator and the loop
  // does not run.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    // Each link has its own error code, so a dangling one is skipped and the search goes on.
    std::error_code linkError;
    if (std::filesystem::canonical(entry.path(), linkError) == device && !linkError) {
      return entry.path().string();
    }
  }
  return {};
}

// A port listed twice is probed and reported twice. Notes are added to what `notes` already holds.
std::vector<UnitReport> ListUnits(const std::vector<std::string>& ports,
                                  std::vector<std::string>& notes) {
  std::vector<UnitReport> units;
  for (const std::string& port : ports) {
    // A fresh report for each port, so nothing carries over from the one before.
    UnitReport report;
    switch (ProbeUnit(port, report)) {
      case Probe::kUnit: units.push_back(report); break;
      case Probe::kBusy: notes.push_back("the port " + port + " is in use by another program (or another console)"); break;
      case Probe::kDenied: notes.push_back("the port " + port + " may not be opened (permission denied)"); break;
      case Probe::kSilent: break;
    }
  }
  return units;
}

// Addresses, checksum and option bits are zero-padded hex text (0x1000 gives "00001000"), while
// the counters stay numbers. "stable_name" is present even when no link was found.
Json UnitObject(const UnitReport& r) {
  Json j;
  j["port"] = JsonText(r.port);
  j["stable_name"] = r.stableName.empty() ? Json() : Json(JsonText(r.stableName));
  j["firmware"] = Version(r.unit.firmwareVersion);
  j["device"] = JsonText(r.unit.partName);
  j["data_start"] = FormatText("%08X", r.unit.dataStart);
  j["data_end"] = FormatText("%08X", r.unit.dataEnd);
  j["checksum"] = FormatText("%04X", unsigned(r.unit.dataChecksum));
  j["vdd"] = Volts(r.unit.vdd);
  j["vpp"] = Volts(r.unit.vpp);
  j["option_bits"] = FormatText("%02X", unsigned(r.unit.optionBits));
  j["options"] = OptionNames(r.unit.optionBits);
  j["key_lock"] = r.keyLock;
  j["fpga"] = r.unit.fpgaPresent != 0;
  j["success_count"] = r.successCounter;
  j["fail_count"] = r.failCounter;
  return j;
}

// Leaves out the two counters and the FPGA flag that UnitObject carries; an empty device name or
// option list reads "none".
std::string UnitLine(const UnitReport& r) {
  std::string options;
  for (const std::string& name : OptionNames(r.unit.optionBits)) options += (options.empty() ? "" : " ") + name;
  return r.port + (r.stableName.empty() ? "" : " (" + r.stableName + ")") + ": firmware " +
         Version(r.unit.firmwareVersion) + ", device " +
         (r.unit.partName.empty() ? std::string("none") : r.unit.partName) +
         FormatText(", range %08X-%08X, checksum %04X", r.unit.dataStart, r.unit.dataEnd,
                    unsigned(r.unit.dataChecksum)) +
         ", VDD " + Volts(r.unit.vdd) + " V, VPP " + Volts(r.unit.vpp) + " V, options " +
         (options.empty() ? std::string("none") : options) + ", key lock " + (r.keyLock ? "on" : "off");
}

}  // namespace ordevan::station
