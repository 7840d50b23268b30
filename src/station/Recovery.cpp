#include "station/Recovery.h"

#include <vector>

#include "catalogue/DeviceDescriptor.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "job/JobRules.h"
#include "job/StepTable.h"
#include "operations/RunOperation.h"
#include "records/BufferMemory.h"
#include "records/ConsoleRecords.h"
#include "records/RecordJson.h"
#include "records/RecordSink.h"
#include "records/RecordWords.h"
#include "imagefiles/HexText.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"

namespace ordevan::station {
namespace {

using job::ProgramOptionName;

// One Download or socket operation of a step, and what finding the unit again during it came
// to.
struct OperationRun {
  job::Session& job;
  Console& console;
  bool reconnect;
  int reconnectScans;
  const std::optional<SocketTexts>& setupSocketIds;
  struct Reconnected {
    std::vector<std::string> settingsRestored;  // "device", "vdd", "vpp", "options"
    bool otherUnit = false;
  };
  Reconnected reconnected{};
};

job::StepResult Failed(std::string why) {
  job::StepResult r;
  r.outcome = Verdict::kFailed;
  r.detail = std::move(why);
  return r;
}

// A hang-up ends the port's watch thread: the cable was pulled or the unit lost power.
bool UnitGone(OperationRun& s) { return s.console.Port().HungUp(); }

bool SelectedDeviceIsOtp(OperationRun& s) {
  DeviceDescriptor d{};
  if (DecodeSelectedDevice(s.console, d)) return d[desc::kDeviceType] == kDeviceTypeOtpOrUnknown;
  return s.console.Unit().reported.deviceType == kDeviceTypeOtpOrUnknown;
}

constexpr char kCheckByHand[] =
    "the outcome of program is unknown: check the parts in sockets 1 to 8 by hand";

// Why the parts of a Program the unit dropped out of cannot simply be read back: protection
// or a hard lock that the first run may already have set, or parts that take one write only.
// Both what the console selected and what the unit reports count.
std::optional<std::string> WhyNotVerifiable(OperationRun& s) {
  const UnitState& state = s.console.Unit();
  struct Lock {
    std::size_t bit;
    const char* name;
  };
  constexpr Lock kLocks[] = {{option_bit::kAutoReadProtection, "read protection"},
                             {option_bit::kAutoJtagProtection, "JTAG protection"},
                             {option_bit::kAutoHardLock, "hard lock"}};
  for (const Lock& l : kLocks) {
    if (state.options[l.bit] || ((state.reported.optionBits >> l.bit) & 1)) {
      return std::string(l.name) + " is selected, so the parts may no longer read back";
    }
  }
  if (SelectedDeviceIsOtp(s)) return std::string("the device is one-time-programmable");
  return std::nullopt;
}

// What finding the unit again during this step came to goes with the operation's outcome.
void Noted(OperationRun& s, OperationOutcome& outcome) {
  outcome.settingsRestored = s.reconnected.settingsRestored;
  outcome.otherUnit = s.reconnected.otherUnit;
}

void Record(OperationRun& s, Operation operation, const OperationOutcome& outcome) {
  OperationOutcome noted = outcome;
  Noted(s, noted);
  RecordSink* recorder = s.job.recorder;
  if (recorder && !recorder->Write(OperationRecordOf(s.console, operation, noted, s.job.station)) &&
      s.job.recordError.empty()) {
    s.job.recordError = recorder->LastError();
  }
  job::TellRecorderNotice(s.job);
}

BufferMemory MemoryOf(OperationRun& s) { return BufferMemory(s.console.Frame().programDirectory); }

// Download, with the unit's own Buffer Checksum remembered after it completed: expect-unit and
// the recovery after a dropped cable compare the unit's later answers with it. What was
// remembered is forgotten before the first block goes out, so a Download cut short (or a
// process killed during it) leaves nothing behind that could vouch for a half-new buffer.
OperationOutcome DownloadRemembered(OperationRun& s, std::vector<std::string>& lines) {
  OperationOutcome outcome;
  if (auto why = job::DownloadNotApproved(s.job)) {
    outcome.detail = *why;
    return outcome;
  }
  BufferMemory memory = MemoryOf(s);
  std::string error;
  if (s.console.Unit().connected && !memory.Forget(s.console.Port().PortName(), error)) {
    outcome.detail = "the buffer memory " + memory.Path() + " cannot be written: " + error;
    return outcome;
  }
  outcome = RunOperation(s.console, Operation::kDownload);
  Record(s, Operation::kDownload, outcome);
  if (outcome.verdict != Verdict::kOk) return outcome;
  const auto answer = AskBufferChecksum(s.console);
  if (!answer) {
    lines.push_back("the unit did not answer Buffer Checksum after the download: nothing is "
                    "remembered, so expect-unit will ask for a download");
  } else if (!memory.Remember(BufferKeyOf(s.console), *answer, error)) {
    lines.push_back("the buffer checksum " + ChecksumToText(*answer) + " cannot be remembered in " +
                    memory.Path() + ": " + error);
  } else {
    lines.push_back("buffer checksum: " + ChecksumToText(*answer));
  }
  return outcome;
}

// After the unit came back: does its buffer still hold the last complete Download? The unit's
// Buffer Checksum must answer as it did then, and its report of range, checksum and device
// must be what it was before the drop.
bool BufferIntact(OperationRun& s, const BufferKey& before, std::vector<std::string>& lines) {
  const auto remembered = MemoryOf(s).Recall(before);
  const BufferSettings now = BufferKeyOf(s.console).settings;
  const auto answer = AskBufferChecksum(s.console);
  std::string why;
  if (!remembered) {
    why = "nothing is remembered of a complete download to it";
  } else if (!answer) {
    why = "it did not answer Buffer Checksum";
  } else if (*answer != *remembered) {
    why = FormatText("its buffer checksum is %04X, after the last download it was %04X",
                     unsigned(*answer), unsigned(*remembered));
  } else if (!(now == before.settings)) {
    why = FormatText("it now reports %08X-%08X %04X, before it reported %08X-%08X %04X",
                     now.dataStart, now.dataEnd, unsigned(now.dataChecksum),
                     before.settings.dataStart, before.settings.dataEnd,
                     unsigned(before.settings.dataChecksum));
  }
  if (why.empty()) {
    lines.push_back(FormatText("reconnect: its buffer checksum is still %04X, as after the last "
                               "download",
                               unsigned(*answer)));
    return true;
  }
  lines.push_back("reconnect: " + why + "; downloading again");
  return false;
}

// What the unit held before it was lost: the key its buffer is remembered by, and its whole
// setting as GETINFO reported it last (what this console sent it, and for a station the job's).
struct BeforeDrop {
  BufferKey key;
  UnitInfo unit;
};

BeforeDrop Before(OperationRun& s) { return {BufferKeyOf(s.console), s.console.Unit().reported}; }

std::string Voltage(int8_t tenths) { return VoltageText(tenths) + " V"; }

// How the unit's writer settings (device, VDD, VPP, program options) differ from the ones it
// held, by group; the data range and checksum are the buffer's and judged with it.
std::vector<std::pair<std::string, std::string>> HeldSettingsDifferences(const UnitInfo& held,
                                                                         const UnitInfo& now) {
  std::vector<std::pair<std::string, std::string>> differences;
  if (now.deviceType != held.deviceType || now.partName != held.partName ||
      now.memoryEnd != held.memoryEnd || now.secondAddress != held.secondAddress ||
      now.manufacturerCode != held.manufacturerCode) {
    differences.emplace_back("device", FormatText("device %s (type %u), where it held %s (type %u)",
                                                  RecordText(now.partName).c_str(),
                                                  unsigned(now.deviceType),
                                                  RecordText(held.partName).c_str(),
                                                  unsigned(held.deviceType)));
  }
  if (now.vdd != held.vdd) {
    differences.emplace_back("vdd", "VDD " + Voltage(now.vdd) + ", where it held " + Voltage(held.vdd));
  }
  if (now.vpp != held.vpp || now.cappedVpp != held.cappedVpp) {
    differences.emplace_back("vpp", "VPP " + Voltage(now.vpp) + " (capped " + Voltage(now.cappedVpp) +
                                        "), where it held " + Voltage(held.vpp) + " (capped " +
                                        Voltage(held.cappedVpp) + ")");
  }
  if (now.optionBits != held.optionBits) {
    std::string text;
    for (std::size_t bit = 0; bit < 8; ++bit) {
      const bool was = (held.optionBits >> bit) & 1, is = (now.optionBits >> bit) & 1;
      if (was == is) continue;
      const std::string_view name = ProgramOptionName(bit);
      text += std::string(text.empty() ? "" : ", ") +
              (name.empty() ? "option bit " + std::to_string(bit) : "option " + std::string(name)) +
              (is ? " on" : " off") + ", where it was " + (was ? "on" : "off");
    }
    differences.emplace_back("options", text);
  }
  return differences;
}

std::string Joined(const std::vector<std::pair<std::string, std::string>>& differences) {
  std::string text;
  for (const auto& d : differences) text += (text.empty() ? "" : "; ") + d.second;
  return text;
}

// A unit found again is the one the station was set up with only when its sockets answer with
// the ids read then. Another one may hold anything in its buffer: nothing remembered of the
// port vouches for it any more.
bool SameUnit(OperationRun& s, std::vector<std::string>& lines, std::string& why) {
  if (!s.setupSocketIds) return true;
  const HandlerOutcome<SocketTexts> ids = ReadSocketIds(s.console);
  if (!ids.Ok()) {
    why = "the unit found again did not answer SOCKET ID (" +
          std::string(HandlerStatusText(ids.status)) + ")";
    lines.push_back("reconnect: " + why);
    return false;
  }
  if (ids.data == *s.setupSocketIds) return true;
  s.reconnected.otherUnit = true;
  const auto list = [](const SocketTexts& texts) {
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : " ") + RecordText(t);
    return text;
  };
  const std::string port = s.console.Port().PortName();
  why = "another unit answered on " + port + ": its socket ids are " + list(ids.data) +
        ", the station was set up with " + list(*s.setupSocketIds);
  std::string error;
  if (!MemoryOf(s).Forget(port, error)) why += " (and the buffer memory cannot be written: " + error + ")";
  s.console.AppendLog("reconnect: " + why);
  return false;
}

// The unit found again must hold its whole setting as before it was lost, before anything else
// is sent to it: a spare swapped in, or a unit reset to other values, would otherwise program
// the parts at its own voltages and options. What differs is sent again and read back.
bool SettingsHeld(OperationRun& s, const UnitInfo& held, std::string& why) {
  const auto differences = HeldSettingsDifferences(held, s.console.Unit().reported);
  if (differences.empty()) return true;
  s.console.AppendLog("reconnect: the unit came back holding other settings: " + Joined(differences) +
                      "; sending its settings again");
  const HandlerOutcome<uint8_t> sent = RestoreWriterSettings(s.console, held);
  const HandlerOutcome<> read = ReadUnitInfo(s.console);
  const auto still = HeldSettingsDifferences(held, s.console.Unit().reported);
  if (!sent.Ok() || !read.Ok() || !still.empty()) {
    why = "the unit did not take its settings back (SETINFO: " +
          std::string(HandlerStatusText(sent.status)) + ", GETINFO: " +
          std::string(HandlerStatusText(read.status)) + ")" +
          (still.empty() || !read.Ok() ? "" : ": " + Joined(still));
    s.console.AppendLog("reconnect: " + why);
    return false;
  }
  for (const auto& d : differences) s.reconnected.settingsRestored.push_back(d.first);
  s.console.AppendLog("reconnect: the unit holds its settings again: " +
                      FormatText("device %s, VDD %s, VPP %s, option bits %02X",
                                 RecordText(held.partName).c_str(), Voltage(held.vdd).c_str(),
                                 Voltage(held.vpp).c_str(), unsigned(held.optionBits)));
  return true;
}

// Finds the unit again after it disappeared: the same unit (for a station, by its socket ids),
// holding the setting it held before.
bool Reconnect(OperationRun& s, const BeforeDrop& before, std::vector<std::string>& lines,
               std::string& why) {
  OnUsbDisconnect(s.console);
  ConnectOutcome found{HandlerStatus::kNoUnit};
  for (int scan = 0; scan < s.reconnectScans && !s.console.StopRequested(); ++scan) {
    if (scan > 0) s.console.GetClock().SleepMs(1000);
    found = job::ConnectUnit(s.job);
    // Found, or found with other firmware: scanning on would not change that.
    if (found.status != HandlerStatus::kNoUnit && found.status != HandlerStatus::kPortBusy &&
        found.status != HandlerStatus::kPortDenied) {
      break;
    }
  }
  if (!found.Ok()) {
    why = "the unit did not come back";
    lines.push_back("reconnect: " + why);
    return false;
  }
  lines.push_back("reconnect: found the unit on " + found.data.port);
  return SameUnit(s, lines, why) && SettingsHeld(s, before.unit, why);
}

// Finds the unit again; unless the operation is Download itself, downloads again first when
// its buffer does not provably still hold the last Download.
bool Restore(OperationRun& s, Operation operation, const BeforeDrop& before,
             std::vector<std::string>& lines, std::string& why) {
  if (!Reconnect(s, before, lines, why)) return false;
  if (operation == Operation::kDownload || BufferIntact(s, before.key, lines)) return true;
  const OperationOutcome download = DownloadRemembered(s, lines);
  if (download.verdict == Verdict::kOk) return true;
  why = "the download after the reconnect failed: " + download.detail;
  lines.push_back("reconnect: " + why);
  return false;
}

// Download, Verify, Erase or Blank Check after a dropped cable: find the unit, restore its
// buffer, then repeat the operation once.
OperationOutcome Recover(OperationRun& s, Operation operation, const BeforeDrop& before,
                         std::vector<std::string>& lines) {
  const std::string name(OperationName(operation));
  lines.push_back("reconnect: the unit disappeared during " + name);
  OperationOutcome failed;
  if (!Restore(s, operation, before, lines, failed.detail)) return failed;
  lines.push_back("reconnect: repeating " + name + " once");
  if (operation == Operation::kDownload) return DownloadRemembered(s, lines);
  OperationOutcome outcome = RunOperation(s.console, operation);
  Record(s, operation, outcome);
  return outcome;
}

// A Program the unit dropped out of. PROGRAM is never sent a second time for the same parts:
// they may be programmed, protected or counted already. With --reconnect, parts that can be
// read back are verified instead and the cycle is recorded once, with the Verify's results;
// otherwise the cycle is recorded as interrupted and the operator checks the parts.
OperationOutcome AfterProgramDropped(OperationRun& s, const BeforeDrop& before,
                                     std::vector<std::string>& lines) {
  auto interrupted = [&](const std::string& why) {
    OperationOutcome o;
    o.verdict = Verdict::kInterrupted;
    // Found again, the unit's GETINFO told its counters; otherwise those shown are from before.
    o.countersUnknown = UnitGone(s);
    o.detail = why + "; " + kCheckByHand;
    Record(s, Operation::kProgram, o);
    lines.push_back("program: " + o.detail);
    return o;
  };
  lines.push_back("program: the unit disappeared during program; PROGRAM is not sent again");
  if (!s.reconnect) return interrupted("the unit disappeared during program");
  if (auto why = WhyNotVerifiable(s)) return interrupted(*why);
  if (std::string why; !Reconnect(s, before, lines, why)) return interrupted(why);
  if (auto why = WhyNotVerifiable(s)) return interrupted(*why);
  if (!BufferIntact(s, before.key, lines)) {
    const OperationOutcome download = DownloadRemembered(s, lines);
    if (download.verdict != Verdict::kOk) {
      return interrupted("the download before verifying failed: " + download.detail);
    }
  }
  lines.push_back("reconnect: verifying the parts instead of programming them again");
  OperationOutcome verified = RunOperation(s.console, Operation::kVerify);
  if (verified.verdict == Verdict::kFailed) {
    return interrupted("the verification after the reconnect failed: " + verified.detail);
  }
  verified.recoveredBy = std::string(OperationName(Operation::kVerify));
  Record(s, Operation::kProgram, verified);
  return verified;
}

job::StepResult Recorded(OperationRun& s, Operation operation) {
  std::vector<std::string> lines;
  s.reconnected = {};
  const auto noted = [&s](job::StepResult r) {
    r.settingsRestored = s.reconnected.settingsRestored;
    r.otherUnit = s.reconnected.otherUnit;
    return r;
  };
  if (UnitGone(s)) {
    // Gone before anything was sent: nothing of this operation reached the parts yet.
    if (!s.reconnect) return Failed("the unit has disappeared (cable or power); connect again");
    lines.push_back("reconnect: the unit had disappeared before " +
                    std::string(OperationName(operation)));
    std::string why;
    if (!Restore(s, operation, Before(s), lines, why)) {
      job::StepResult r = Failed(why);
      r.lines = std::move(lines);
      return noted(r);
    }
  }
  const BeforeDrop before = Before(s);
  OperationOutcome outcome;
  if (operation == Operation::kDownload) {
    outcome = DownloadRemembered(s, lines);
  } else {
    outcome = RunOperation(s.console, operation);
  }
  const bool dropped = outcome.verdict == Verdict::kFailed && UnitGone(s);
  if (dropped && operation == Operation::kProgram) {
    outcome = AfterProgramDropped(s, before, lines);
  } else {
    if (operation != Operation::kDownload) Record(s, operation, outcome);
    if (dropped && s.reconnect) outcome = Recover(s, operation, before, lines);
  }
  job::StepResult r;
  r.lines = std::move(lines);
  if (outcome.sockets) r.sockets = SocketWords(*outcome.sockets);
  r.detail = outcome.detail;
  r.status = outcome.status;
  r.outcome = outcome.verdict == Verdict::kInterrupted ? Verdict::kFailed : outcome.verdict;
  Noted(s, outcome);
  r.operation = outcome;
  if (!s.job.recordError.empty()) {
    // The parts are done, but a cycle without its record must not pass for a recorded one.
    r.outcome = Verdict::kFailed;
    r.detail = (r.detail.empty() ? "" : r.detail + "; ") + "the cycle record could not be written to " +
               s.job.recorder->Where() + ": " + s.job.recordError;
  }
  return noted(r);
}

}  // namespace

job::StepResult Recovery::Run(job::Session& s, Operation operation) {
  OperationRun run{s, s.console, reconnect_, reconnectScans_, setupSocketIds_};
  return Recorded(run, operation);
}

}  // namespace ordevan::station
