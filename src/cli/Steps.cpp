#include "cli/Steps.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceDescriptor.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "console/Console.h"
#include "console/SelectorHandlers.h"
#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/ReadBuffer.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/HexText.h"
#include "link/Connection.h"
#include "link/OptionBits.h"
#include "link/WriterSettings.h"
#include "operations/Operations.h"
#include "records/CycleRecorder.h"

namespace ordevan::cli {
namespace {

StepResult Ok() { return {}; }

StepResult Failed(std::string why) {
  StepResult r;
  r.outcome = Outcome::kFailed;
  r.detail = std::move(why);
  return r;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

std::string DeviceNames() {
  std::string names;
  for (const std::string& n : DisplayNames()) names += (names.empty() ? "" : " ") + n;
  return names;
}

int VoltageIndex(std::span<const std::string_view> list, std::string_view volts) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view entry = list[i];
    entry.remove_suffix(1);  // the "V"
    if (entry == volts) return int(i);
  }
  return -1;
}

int VppIndex(std::string_view volts) {
  const auto list = VppList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::string_view(list[i]).substr(0, list[i].size() - 1) == volts) return int(i);
  }
  return -1;
}

struct OptionName {
  std::string_view name;
  std::size_t bit;
};
constexpr OptionName kOptionNames[] = {
    {"chip-erase", option_bit::kAutoChipErase},
    {"verify", option_bit::kAutoVerification},
    {"blank-check", option_bit::kAutoBlankChecking},
    {"read-protect", option_bit::kAutoReadProtection},
    {"jtag-protect", option_bit::kAutoJtagProtection},
    {"hard-lock", option_bit::kAutoHardLock},
    {"smart", option_bit::kSmartOption},
};

std::optional<std::size_t> OptionBit(std::string_view name) {
  for (const OptionName& o : kOptionNames) {
    if (o.name == name) return o.bit;
  }
  return std::nullopt;
}

std::optional<std::string> OnOff(std::string_view v) {
  if (v == "on" || v == "off") return std::nullopt;
  return "expected on or off, not \"" + std::string(v) + "\"";
}

bool IsHexAddress(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

StepResult NeedsConnection(Session& s) {
  if (!s.console.Form().connected) return Failed("not connected (run connect first)");
  return Ok();
}

StepResult RunConnect(Session& s, const std::vector<std::string>&) {
  OnUsbConnect(s.console);
  const FormState& form = s.console.Form();
  if (!form.connected) return Failed("no unit answered on any port");
  if (s.console.Frame().connectionPane == "Disconnected") {
    return Failed("the unit's firmware is not the version this console speaks");
  }
  return Ok();
}

StepResult RunDisconnect(Session& s, const std::vector<std::string>&) {
  OnUsbDisconnect(s.console);
  return Ok();
}

StepResult RunInfo(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  if (!ReadUnitInfo(s.console)) return Failed("the unit did not answer GETINFO");
  const FormState& f = s.console.Form();
  StepResult r;
  r.lines = {
      "port: " + s.console.Frame().connectionPane,
      FormatText("firmware: %x.%02x", unsigned(f.unit.firmwareVersion >> 8),
                 unsigned(f.unit.firmwareVersion & 0xFF)),
      "device: " + f.settingDevice,
      "start address: " + f.settingStart,
      "end address: " + f.settingEnd,
      "checksum: " + f.settingChecksum,
      "VDD: " + f.settingVdd + " V",
      "VPP: " + f.settingVpp + " V",
      FormatText("option bits: %02X", unsigned(f.unit.optionBits)),
      "success count: " + f.successCountText,
      "fail count: " + f.failCountText,
      std::string("key lock: ") + (f.keyLock ? "on" : "off"),
      std::string("FPGA code: ") + (f.unit.fpgaPresent ? "present" : "missing"),
  };
  return r;
}

StepResult RunDevice(Session& s, const std::vector<std::string>& a) {
  const auto choice = ChoiceByDisplayName(a[0]);
  s.ui.AnswerSelectDevice(*choice);
  const SelectDeviceOutcome outcome = OnSelectDevice(s.console);
  const FrameState& frame = s.console.Frame();
  if (s.console.Form().keyLock) return Failed("the key lock is on");
  if (outcome == SelectDeviceOutcome::kListNotWritten) {
    return Failed("the device list could not be written; nothing was selected or sent");
  }
  if (frame.deviceSelection != 0 || frame.deviceList.empty() ||
      Trimmed(DisplayName(frame.deviceList[0])) != a[0]) {
    return Failed("the device could not be selected");
  }
  return Ok();
}

StepResult RunVdd(Session& s, const std::vector<std::string>& a) {
  s.console.Frame().vddSelection = VoltageIndex(VddList(), a[0]);
  s.console.ShowFrameValues();
  OnVddSelChange(s.console);
  return Ok();
}

StepResult RunVpp(Session& s, const std::vector<std::string>& a) {
  s.console.Frame().vppSelection = VppIndex(a[0]);
  s.console.ShowFrameValues();
  OnVppSelChange(s.console);
  if (s.console.Frame().vppSelection != VppIndex(a[0])) {
    return Failed("VPP " + a[0] + " V is below 4.4 V with VDD 5.0 V; it became 5.0 V");
  }
  return Ok();
}

StepResult RunOption(Session& s, const std::vector<std::string>& a) {
  const std::size_t bit = *OptionBit(a[0]);
  const int wanted = a[1] == "on" ? 1 : 0;
  FormState& form = s.console.Form();
  if (!form.optionEnabled[bit] && bit != option_bit::kAutoHardLock) {
    return Failed("the option " + a[0] + " is not offered for the selected device");
  }
  if (form.options[bit] != wanted) OnToggleProgramOption(s.console, bit);
  if (form.connected && form.keyLock) return Failed("the key lock is on");
  if (form.options[bit] != wanted) return Failed("the unit did not take the option");
  return Ok();
}

std::vector<std::string> LogSince(Session& s, std::size_t from) {
  return LogLinesSince(s.console.Form().logText, from);
}

bool Logged(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A hang-up ends the port's watch thread: the cable was pulled or the unit lost power.
bool UnitGone(Session& s) {
  CCommPort& port = s.console.Port();
  return port.IsRunning() && !port.WatchThreadAlive();
}

bool SelectedDeviceIsOtp(Session& s) {
  DeviceDescriptor d{};
  if (DecodeSelectedDevice(s.console, d)) return d[desc::kDeviceType] == kDeviceTypeOtpOrUnknown;
  return s.console.Form().unit.deviceType == kDeviceTypeOtpOrUnknown;
}

struct BufferIdentity {
  uint32_t start, end;
  uint16_t checksum;
  bool operator==(const BufferIdentity&) const = default;
};

BufferIdentity UnitBuffer(Session& s) {
  const UnitInfo& u = s.console.Form().unit;
  return {u.dataStart, u.dataEnd, u.dataChecksum};
}

// After a dropped cable: find the unit again; when its buffer still holds what it held before,
// repeat the operation once, otherwise download again first. Never for Program on a
// one-time-programmable device, where a second run could spoil parts.
OperationOutcome Recover(Session& s, Operation operation, const BufferIdentity& before,
                         std::vector<std::string>& lines) {
  const std::string name(OperationName(operation));
  OperationOutcome failed;
  lines.push_back("reconnect: the unit disappeared during " + name);
  if (operation == Operation::kProgram && SelectedDeviceIsOtp(s)) {
    failed.detail = "the unit disappeared during program on a one-time-programmable device; "
                    "it is not repeated automatically";
    lines.push_back("reconnect: " + failed.detail);
    return failed;
  }
  OnUsbDisconnect(s.console);
  for (int scan = 0; scan < s.reconnectScans && !s.console.Form().connected; ++scan) {
    if (scan > 0) s.console.GetClock().SleepMs(1000);
    OnUsbConnect(s.console);
  }
  if (!s.console.Form().connected || s.console.Frame().connectionPane == "Disconnected") {
    failed.detail = "the unit did not come back";
    lines.push_back("reconnect: " + failed.detail);
    return failed;
  }
  lines.push_back("reconnect: found the unit on " + s.console.Frame().connectionPane);
  const BufferIdentity now = UnitBuffer(s);
  if (now == before) {
    lines.push_back("reconnect: its buffer holds the same range and checksum");
  } else {
    lines.push_back(FormatText("reconnect: its buffer changed (%08X-%08X %04X, was %08X-%08X %04X); "
                               "downloading again",
                               now.start, now.end, now.checksum, before.start, before.end,
                               before.checksum));
    const OperationOutcome download = RunAndRecord(s.console, Operation::kDownload, s.recorder);
    if (download.kind != OperationOutcome::Kind::kSuccess) {
      failed.detail = "the download after the reconnect failed: " + download.detail;
      lines.push_back("reconnect: " + failed.detail);
      return failed;
    }
  }
  lines.push_back("reconnect: repeating " + name + " once");
  return RunAndRecord(s.console, operation, s.recorder);
}

StepResult Recorded(Session& s, Operation operation) {
  const BufferIdentity before = UnitBuffer(s);
  OperationOutcome outcome = RunAndRecord(s.console, operation, s.recorder);
  std::vector<std::string> lines;
  if (outcome.kind == OperationOutcome::Kind::kFailed && s.reconnect &&
      operation != Operation::kDownload && UnitGone(s)) {
    outcome = Recover(s, operation, before, lines);
  }
  StepResult r;
  r.lines = std::move(lines);
  r.sockets = outcome.sockets;
  r.detail = outcome.detail;
  switch (outcome.kind) {
    case OperationOutcome::Kind::kSuccess: r.outcome = Outcome::kOk; break;
    case OperationOutcome::Kind::kSocketFailed: r.outcome = Outcome::kSocketFailed; break;
    case OperationOutcome::Kind::kFailed: r.outcome = Outcome::kFailed; break;
  }
  return r;
}

StepResult ChecksumOperation(Session& s, void (*handler)(Console&)) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  const std::size_t from = s.console.Form().logText.size();
  handler(s.console);
  for (const std::string& line : LogSince(s, from)) {
    if (line.size() == 8 && line.rfind("  : ", 0) == 0) {
      StepResult r;
      r.checksum = line.substr(4);
      r.lines.push_back("checksum: " + *r.checksum);
      return r;
    }
  }
  return Failed("the unit did not report a checksum");
}

StepResult RunOpen(Session& s, const std::vector<std::string>& a) {
  if (!s.console.Form().idle) return Failed("another operation runs");
  s.ui.AnswerDataFile(a[0]);
  OnFileOpen(s.console);
  const FormState& form = s.console.Form();
  if (form.image.imageFilePath.empty()) return Failed("the file " + a[0] + " could not be loaded");
  StepResult r;
  r.checksum = form.dataInfo.checksum;
  r.lines = {"range: " + form.dataInfo.startAddress + " " + form.dataInfo.endAddress,
             "file checksum: " + form.dataInfo.checksum};
  return r;
}


StepResult RunUpgradeFirmware(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  const std::size_t from = s.console.Form().logText.size();
  UpgradeFirmware(s.console);
  const auto lines = LogSince(s, from);
  if (!Logged(lines, "Success!!")) return Failed("the firmware was not installed");
  StepResult r;
  r.lines = {"power-cycle the unit, then connect again"};
  return r;
}

StepResult RunDownloadFpga(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  const std::size_t from = s.console.Form().logText.size();
  DownloadFpgaCode(s.console);
  const auto lines = LogSince(s, from);
  if (!Logged(lines, " *  Upgrade FPGA Code  * ")) return Failed("the FPGA code was not sent whole");
  if (!s.console.Form().unit.fpgaPresent) return Failed("the unit reports no FPGA code afterwards");
  return Ok();
}

StepResult SocketReading(Session& s, void (*handler)(Console&)) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  if (!s.console.Form().idle) return Failed("another operation runs");
  handler(s.console);
  StepResult r;
  r.sockets = s.console.Form().socketTexts;
  return r;
}

StepResult RunExpectChecksum(Session& s, const std::vector<std::string>& a) {
  std::string want = a[0];
  for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string& have = s.console.Form().dataInfo.checksum;
  if (s.console.Form().image.imageFilePath.empty()) return Failed("no data file is loaded");
  if (have != want) {
    return Failed("the file checksum is " + have + ", the job expects " + want +
                  ": this is not the approved image");
  }
  return Ok();
}

StepResult RunExpectUnit(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  if (!ReadUnitInfo(s.console)) return Failed("the unit did not answer GETINFO");
  const FormState& f = s.console.Form();
  const JobSettings& e = s.expected;
  std::vector<std::string> differences;
  auto compare = [&](const char* what, const std::optional<std::string>& want,
                     const std::string& have) {
    if (want && *want != have) {
      differences.push_back(std::string(what) + ": the unit holds " + (have.empty() ? "nothing" : have) +
                            ", the job sets " + *want);
    }
  };
  compare("device", e.partName, f.settingDevice);
  compare("VDD", e.vdd, f.settingVdd);
  compare("VPP", e.vpp, f.settingVpp);
  compare("start address", e.rangeStart, f.settingStart);
  compare("end address", e.rangeEnd, f.settingEnd);
  compare("checksum", e.checksum, f.settingChecksum);
  for (const OptionName& o : kOptionNames) {
    const auto& want = e.options[o.bit];
    const bool have = (f.unit.optionBits >> o.bit) & 1;
    if (want && *want != have) {
      differences.push_back("option " + std::string(o.name) + ": the unit holds " +
                            (have ? "on" : "off") + ", the job sets " + (*want ? "on" : "off"));
    }
  }
  if (differences.empty()) return Ok();
  std::string why = "the unit's settings differ from the job's";
  for (const std::string& d : differences) why += "; " + d;
  return Failed(why);
}

// A password step's outcome: the unit's verdict, or why no password could be had.
StepResult PasswordOutcome(Session& s, std::string_view refused) {
  if (!s.ui.PasswordError().empty()) return Failed(s.ui.PasswordError());
  if (!s.ui.LastPressAccepted()) return Failed(std::string(refused));
  return Ok();
}

StepResult RunChangePassword(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  OnPasswordChange(s.console);
  return PasswordOutcome(s, "the unit refused the current password");
}

StepResult RunClearCount(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  OnClearCount(s.console);
  return PasswordOutcome(s, "the counters were not cleared");
}

StepResult RunKeyLock(Session& s, const std::vector<std::string>& a) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  FormState& form = s.console.Form();
  const int wanted = a[0] == "on" ? 1 : 0;
  if (form.keyLock == wanted) return Ok();
  // As the operator ticks the box: it shows the state asked for, the dialog sends it.
  form.keyLock = wanted;
  OnKeyLockClicked(s.console);
  if (form.keyLock != wanted) {
    if (!s.ui.PasswordError().empty()) return Failed(s.ui.PasswordError());
    return Failed("the unit did not change its key lock");
  }
  return Ok();
}

StepResult RunReadBuffer(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  if (!s.console.Form().idle) return Failed("another operation runs");
  const std::size_t from = s.console.Form().logText.size();
  OnReadBuffer(s.console);
  const auto lines = LogSince(s, from);
  if (!s.ui.PasswordError().empty()) return Failed(s.ui.PasswordError());
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "Completed!!") {
      StepResult r;
      r.lines.push_back("written: " + lines[i + 1]);
      return r;
    }
  }
  return Failed("the buffer was not read back whole");
}

StepResult RunDump(Session& s, const std::vector<std::string>& a) {
  if (auto r = NeedsConnection(s); r.outcome != Outcome::kOk) return r;
  s.ui.AnswerDump(a[0] == "device", a[1]);
  const std::size_t shown = s.ui.DumpLines().size();
  OnDump(s.console);
  if (s.console.Form().keyLock) return Failed("the key lock is on");
  if (s.ui.DumpLines().empty() && shown == 0) return Failed("the dump window did not open");
  StepResult r;
  r.lines = s.ui.DumpLines();
  return r;
}

StepResult RunRange(Session& s, const std::vector<std::string>& a) {
  FormState& form = s.console.Form();
  form.dataInfo.startAddress = a[0];
  form.dataInfo.endAddress = a[1];
  if (!ParseDataRange(form.image, form.dataInfo, s.console.ImageSink())) {
    return Failed("the start address must lie below the end address");
  }
  return Ok();
}

}  // namespace

const std::vector<StepSpec>& StepTable() {
  static const std::vector<StepSpec> table = {
      {"connect", 0, "connect", "find the unit on the scanned ports", {}, RunConnect},
      {"disconnect", 0, "disconnect", "close the connection", {}, RunDisconnect},
      {"info", 0, "info", "show what the unit reports", {}, RunInfo},
      {"device", 1, "device NAME", "select a device, e.g. S3F94C8 or MB9AF132K/L",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (ChoiceByDisplayName(a[0])) return std::nullopt;
         return "unknown device \"" + a[0] + "\"; the devices are: " + DeviceNames();
       },
       RunDevice},
      {"vdd", 1, "vdd 3.3|5.0", "select the supply voltage",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (VoltageIndex(VddList(), a[0]) >= 0) return std::nullopt;
         return "VDD must be 3.3 or 5.0, not \"" + a[0] + "\"";
       },
       RunVdd},
      {"vpp", 1, "vpp VOLTS", "select the programming voltage, 3.3 to 12.5 in steps of 0.1",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (VppIndex(a[0]) >= 0) return std::nullopt;
         return "VPP must be one of 3.3, 3.4, ... 12.5, not \"" + a[0] + "\"";
       },
       RunVpp},
      {"option", 2, "option NAME on|off",
       "set a program option: chip-erase, verify, blank-check, read-protect, jtag-protect, "
       "hard-lock, smart",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (!OptionBit(a[0])) return "unknown option \"" + a[0] + "\"";
         return OnOff(a[1]);
       },
       RunOption},
      {"range", 2, "range START END", "set the data range (hexadecimal addresses)",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (!IsHexAddress(a[0]) || !IsHexAddress(a[1])) {
           return "addresses must be 1 to 8 hexadecimal digits";
         }
         return std::nullopt;
       },
       RunRange},
      {"open", 1, "open FILE", "load an Intel hex or binary data file", {}, RunOpen},
      {"expect-checksum", 1, "expect-checksum HHHH",
       "refuse to go on unless the loaded file's checksum is HHHH",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (a[0].size() == 4 && IsHexAddress(a[0])) return std::nullopt;
         return "the checksum must be 4 hexadecimal digits, not \"" + a[0] + "\"";
       },
       RunExpectChecksum},
      {"expect-unit", 0, "expect-unit",
       "refuse to go on unless the unit holds the job's device, voltages, options, range and checksum",
       {}, RunExpectUnit},
      {"download", 0, "download", "send the loaded image to the unit's buffer", {},
       [](Session& s, const std::vector<std::string>&) {
         return Recorded(s, Operation::kDownload);
       }},
      {"program", 0, "program", "program the eight sockets from the buffer", {},
       [](Session& s, const std::vector<std::string>&) { return Recorded(s, Operation::kProgram); }},
      {"verify", 0, "verify", "compare the devices with the buffer", {},
       [](Session& s, const std::vector<std::string>&) { return Recorded(s, Operation::kVerify); }},
      {"erase", 0, "erase", "erase the devices", {},
       [](Session& s, const std::vector<std::string>&) { return Recorded(s, Operation::kErase); }},
      {"blank-check", 0, "blank-check", "check that the devices are blank (FF)", {},
       [](Session& s, const std::vector<std::string>&) {
         return Recorded(s, Operation::kBlankCheck);
       }},
      {"device-checksum", 0, "device-checksum", "the checksum of the device in socket 1", {},
       [](Session& s, const std::vector<std::string>&) {
         return ChecksumOperation(s, OnDeviceChecksum);
       }},
      {"buffer-checksum", 0, "buffer-checksum", "the checksum of the unit's buffer", {},
       [](Session& s, const std::vector<std::string>&) {
         return ChecksumOperation(s, OnBufferChecksum);
       }},
      {"dump", 2, "dump buffer|device ADDRESS", "show the 256-byte page holding ADDRESS",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         if (a[0] != "buffer" && a[0] != "device") return "dump buffer or dump device, not \"" + a[0] + "\"";
         if (!IsHexAddress(a[1])) return "the address must be 1 to 8 hexadecimal digits";
         return std::nullopt;
       },
       RunDump},
      {"read-buffer", 0, "read-buffer", "read the unit's buffer back into corvexa.hex (asks the password)",
       {}, RunReadBuffer},
      {"change-password", 0, "change-password", "change the unit's password (current, then new)",
       {}, RunChangePassword},
      {"clear-count", 0, "clear-count", "clear the unit's production counters (asks the password)",
       {}, RunClearCount},
      {"key-lock", 1, "key-lock on|off", "switch the unit's key lock (asks the password)",
       [](const std::vector<std::string>& a) { return OnOff(a[0]); }, RunKeyLock},
      {"upgrade-firmware", 0, "upgrade-firmware", "install the carried application firmware", {},
       RunUpgradeFirmware},
      {"download-fpga", 0, "download-fpga", "install the carried FPGA code", {}, RunDownloadFpga},
      {"socket-ids", 0, "socket-ids", "read the eight sockets' identities", {},
       [](Session& s, const std::vector<std::string>&) { return SocketReading(s, ReadSocketIds); }},
      {"socket-counts", 0, "socket-counts", "read the eight sockets' programming counts", {},
       [](Session& s, const std::vector<std::string>&) {
         return SocketReading(s, ReadSocketCounts);
       }},
  };
  return table;
}

const StepSpec* FindStep(std::string_view name) {
  for (const StepSpec& s : StepTable()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool ParseSteps(const std::vector<std::string>& tokens, std::vector<Step>& steps,
                std::string& error) {
  steps.clear();
  for (std::size_t i = 0; i < tokens.size();) {
    const StepSpec* spec = FindStep(tokens[i]);
    if (!spec) {
      error = "unknown step \"" + tokens[i] + "\"";
      return false;
    }
    if (i + 1 + std::size_t(spec->argCount) > tokens.size()) {
      error = "step " + std::string(spec->name) + " needs its arguments: " +
              std::string(spec->usage);
      return false;
    }
    Step step{spec, {tokens.begin() + long(i) + 1, tokens.begin() + long(i) + 1 + spec->argCount}};
    if (spec->check) {
      if (auto problem = spec->check(step.args)) {
        error = std::string(spec->name) + ": " + *problem;
        return false;
      }
    }
    steps.push_back(std::move(step));
    i += 1 + std::size_t(spec->argCount);
  }
  if (steps.empty()) {
    error = "no steps given";
    return false;
  }
  return true;
}

bool ReadJobFile(const std::string& path, std::vector<std::string>& tokens, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the job file " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string word;
    std::vector<std::string> lineTokens;
    while (words >> word) lineTokens.push_back(word);
    const StepSpec* spec = FindStep(lineTokens[0]);
    // A step's last argument may hold blanks (a file name): the rest of the line.
    if (spec && spec->argCount > 0 && int(lineTokens.size()) > spec->argCount + 1) {
      std::istringstream again(line);
      std::vector<std::string> fixed;
      for (int k = 0; k < spec->argCount && again >> word; ++k) fixed.push_back(word);
      std::string rest;
      std::getline(again >> std::ws, rest);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      fixed.push_back(rest);
      lineTokens = fixed;
    }
    tokens.insert(tokens.end(), lineTokens.begin(), lineTokens.end());
  }
  return true;
}

JobSettings SettingsOfJob(const std::vector<Step>& steps) {
  JobSettings e;
  for (const Step& step : steps) {
    const std::string_view name = step.spec->name;
    const auto& a = step.args;
    if (name == "device") {
      e.partName = a[0];
    } else if (name == "vdd") {
      e.vdd = VddList()[std::size_t(VoltageIndex(VddList(), a[0]))].substr(0, 3);
    } else if (name == "vpp") {
      const std::string entry = VppList()[std::size_t(VppIndex(a[0]))];
      e.vpp = entry.substr(0, entry.size() - 1);
    } else if (name == "option") {
      e.options[*OptionBit(a[0])] = a[1] == "on";
    } else if (name == "range") {
      e.rangeStart = AddressToText(*AddressTextToNumber(a[0]));
      e.rangeEnd = AddressToText(*AddressTextToNumber(a[1]));
    } else if (name == "expect-checksum") {
      std::string c = a[0];
      for (char& ch : c) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      e.checksum = c;
    }
  }
  return e;
}

std::string StepsHelp() {
  std::string help = "Steps:\n";
  for (const StepSpec& s : StepTable()) {
    std::string usage(s.usage);
    usage.resize(std::max<std::size_t>(usage.size(), 26), ' ');
    help += "  " + usage + " " + std::string(s.help) + "\n";
  }
  return help;
}

}  // namespace ordevan::cli
