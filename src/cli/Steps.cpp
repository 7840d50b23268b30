/*
 * Turns a list of words into checked steps and carries each one out against a Session. Text from a
 * job is first flattened to words by ReadJobFile or ParseJobText; ParseSteps matches the words
 * against StepTable and runs the entry's check, and the run functions rely on that check when they
 * index or dereference their arguments. Operations on the parts go through Recorded, which adds
 * the record and the recovery after a dropped cable. Steps hand state to later ones through the
 * Session: the approved checksum, the count of checksum steps run, the password source and the
 * first record error. A completed download also leaves the unit's buffer checksum in the buffer
 * memory, which expect-unit and the recovery compare with.
 */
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
#include "cli/JobRules.h"
#include "cli/JobPaths.h"
#include "cli/PasswordSource.h"
#include "console/Console.h"
#include "session/SelectorHandlers.h"
#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "access/Secret.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/ReadBuffer.h"
#include "imagefiles/ReadBufferHex.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/HexText.h"
#include "session/Connection.h"
#include "link/Codecs.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"
#include "platform/Sha256.h"
#include "records/BufferMemory.h"
#include "operations/RunOperation.h"
#include "records/ConsoleRecords.h"
#include "records/RecordJson.h"
#include "records/RecordWords.h"
#include "records/RecordSink.h"

namespace ordevan::cli {
namespace {

// Success is the default StepResult, so its starting outcome has to be Verdict::kOk: callers such
// as those of NeedsConnection test just that field.
StepResult Ok() { return {}; }

// Fills in nothing but the outcome and the detail. Callers that know more add it to the returned
// result, as ChecksumOperation does with the status, or change the verdict, as TakePasswords does
// for a usage error.
StepResult Failed(std::string why) {
  StepResult r;
  r.outcome = Verdict::kFailed;
  r.detail = std::move(why);
  return r;
}

// Strips blanks (0x20) and no other white space. Text that is empty or all blanks comes back
// empty, since both loops test for that before looking at an end.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// A word as an error message may show it: control bytes and the like as \xHH.
std::string Printable(std::string_view word) {
  std::string out;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x20 to 0x7E stay as they are. The step through unsigned char matters where char is
    // signed: the byte E9 would otherwise widen to a negative number and print as FFFFFFE9 instead
    // of E9.
    out += u >= 0x20 && u < 0x7F ? std::string(1, c) : FormatText("\\x%02X", unsigned(u));
  }
  return out;
}

std::string DeviceNames() {
  std::string names;
  for (const std::string& n : DisplayNames()) names += (names.empty() ? "" : " ") + n;
  return names;
}

// Finds the list position of a voltage written without its unit, or -1. The comparison is on text,
// so "5.0" matches the entry "5.0V" while "5" and "5.00" do not. The position is also what the
// frame's selection holds.
int VoltageIndex(std::span<const std::string_view> list, std::string_view volts) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view entry = list[i];
    // Entries must not be empty: taking a character off an empty view is undefined.
    entry.remove_suffix(1);  // the "V"
    if (entry == volts) return int(i);
  }
  return -1;
}

// The same search as VoltageIndex over the VPP list. The list is held in a local for the whole
// loop because the views compared here point into its entries.
int VppIndex(std::string_view volts) {
  const auto list = VppList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::string_view(list[i]).substr(0, list[i].size() - 1) == volts) return int(i);
  }
  return -1;
}

// Ties the word a step uses for a program option to its number. That number serves both as the
// index into the console's options and as the bit position in the option bits the unit reports.
struct OptionName {
  std::string_view name;
  std::size_t bit;
};
// Read in both directions: OptionBit goes from the word to the number, ProgramOptionName from the
// number to the word. The help text of the option step in StepTable spells these words out by
// hand, so a new entry here needs a change there too.
constexpr OptionName kOptionNames[] = {
    {"chip-erase", option_bit::kAutoChipErase},
    {"verify", option_bit::kAutoVerification},
    {"blank-check", option_bit::kAutoBlankChecking},
    {"read-protect", option_bit::kAutoReadProtection},
    {"jtag-protect", option_bit::kAutoJtagProtection},
    {"hard-lock", option_bit::kAutoHardLock},
    {"smart", option_bit::kSmartOption},
};

// Matches the exact, lower-case word. The option step's check refuses a word that gives nothing
// here, which is what lets RunOption and SettingsOfJob dereference the result without a test.
std::optional<std::size_t> OptionBit(std::string_view name) {
  for (const OptionName& o : kOptionNames) {
    if (o.name == name) return o.bit;
  }
  return std::nullopt;
}

// Returns the complaint, so nothing means the word is good. RunOption and RunKeyLock take any word
// but "on" as off, which holds because this check has let no third word through.
std::optional<std::string> OnOff(std::string_view v) {
  if (v == "on" || v == "off") return std::nullopt;
  return "expected on or off, not \"" + std::string(v) + "\"";
}

// Up to eight digits is what fits 32 bits, FFFFFFFF being the largest. The test for empty text is
// needed because all_of is true for an empty range. A prefix such as 0x is refused, x being no hex
// digit.
bool IsHexAddress(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

StepResult NeedsConnection(Session& s) {
  // Looks at the flag the console keeps and asks the unit nothing. Whether the unit still answers
  // shows in the step's first request.
  if (!s.console.Unit().connected) return Failed("not connected (run connect first)");
  return Ok();
}

// The high byte goes without a leading zero, the low byte in two digits: 0x0105 gives "1.05" and
// 0x1230 gives "12.30".
std::string VersionText(uint16_t version) {
  return FormatText("%x.%02x", unsigned(version >> 8), unsigned(version & 0xFF));
}

// USB Connect as the headless front end runs it: under the "ask" policy the operator at the
// terminal answers the maintenance question.
ConnectOutcome ConnectUnit(Session& s) {
  const ConnectOutcome found = OnUsbConnect(s.console);
  // Any other status is the final word on the connect. The first outcome is passed on with the
  // operator's answer, so the maintenance goes to the unit the question was about. Reconnect comes
  // through here as well, so the question may also come up in the middle of a run.
  if (found.status != HandlerStatus::kMaintenanceAsked) return found;
  return MaintainAtConnect(s.console, found, s.ui.AskOperator(MaintenanceQuestion(found.data)));
}

StepResult RunConnect(Session& s, const std::vector<std::string>&) {
  const ConnectOutcome c = ConnectUnit(s);
  StepResult r;
  // The FPGA result is there when the connect found the unit without its code. Its line is added
  // ahead of the switch, so it is shown even if the connect then fails for another reason.
  const bool fpgaFailed = c.data.fpga && c.data.fpga->status != HandlerStatus::kOk;
  if (c.data.fpga) {
    r.lines.push_back(fpgaFailed ? "FPGA code: the unit had none, and installing it failed (" +
                                       std::string(HandlerStatusText(c.data.fpga->status)) + ")"
                                 : "FPGA code: the unit had none; installed");
  }
  // Writes into r instead of calling Failed, which would start a new result and lose the FPGA line
  // already in it.
  auto fail = [&](std::string why) {
    r.outcome = Verdict::kFailed;
    r.detail = std::move(why);
    return r;
  };
  switch (c.status) {
    case HandlerStatus::kOk:
      if (fpgaFailed) return fail("the unit has no FPGA code, and installing it failed");
      return r;
    // Connecting again while connected is no error by itself, so a job may start with connect on
    // an open session. It passes when the unit's version is the expected one.
    case HandlerStatus::kAlreadyConnected:
      // Still on the unit whose upgrade failed.
      if (s.console.Unit().reported.firmwareVersion != kExpectedFirmwareVersion) {
        return fail("the unit's firmware is not the version this console speaks");
      }
      return r;
    case HandlerStatus::kBusy: return fail("another operation runs");
    case HandlerStatus::kNoUnit: return fail("no unit answered on any port");
    case HandlerStatus::kPortBusy:
      return fail("no unit answered; the port " + c.data.port +
                  " is in use by another program (or another console)");
    case HandlerStatus::kPortDenied:
      return fail("no unit answered; the port " + c.data.port +
                  " may not be opened (permission denied)");
    case HandlerStatus::kFirmwareUpgraded:
      // Neither success nor plain failure: the verdict of its own lets the caller tell a unit that
      // must be power-cycled from one that could not be reached.
      r.outcome = Verdict::kUnitRestarts;
      r.detail = "the unit had firmware " + VersionText(c.data.firmwareVersion) +
                 " and took the carried firmware; it restarts: power-cycle it, then connect again";
      r.lines.push_back("firmware: upgraded from " + VersionText(c.data.firmwareVersion) +
                        "; power-cycle the unit, then connect again");
      return r;
    case HandlerStatus::kUpgradeFailed:
      // This status has to come with the upgrade's own outcome, which is dereferenced here for the
      // reason.
      return fail("the unit's firmware " + VersionText(c.data.firmwareVersion) +
                  " is not the version this console speaks, and the upgrade failed (" +
                  std::string(HandlerStatusText(c.data.upgrade->status)) + ")");
    case HandlerStatus::kNeedsMaintenance:
      r.outcome = Verdict::kNeedsMaintenance;
      r.detail = "the unit on " + c.data.port +
                 " needs maintenance the policy does not allow; nothing was sent to it";
      return r;
    default: break;  // no connect ends otherwise
  }
  return fail("the connection did not complete");
}

StepResult RunDisconnect(Session& s, const std::vector<std::string>&) {
  // The step succeeds whether or not a unit was connected.
  OnUsbDisconnect(s.console);
  return Ok();
}

StepResult RunInfo(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // Has to come first: the lines below are read from the form and the unit state, which would
  // otherwise show what an earlier exchange left there.
  if (!ReadUnitInfo(s.console).Ok()) return Failed("the unit did not answer GETINFO");
  const FormTexts& f = s.console.Form();
  const UnitState& state = s.console.Unit();
  StepResult r;
  r.lines = {
      "port: " + s.console.Frame().connectionPane,
      FormatText("firmware: %x.%02x", unsigned(state.reported.firmwareVersion >> 8),
                 unsigned(state.reported.firmwareVersion & 0xFF)),
      "device: " + f.settingDevice,
      "start address: " + f.settingStart,
      "end address: " + f.settingEnd,
      "checksum: " + f.settingChecksum,
      "VDD: " + f.settingVdd + " V",
      "VPP: " + f.settingVpp + " V",
      FormatText("option bits: %02X", unsigned(state.reported.optionBits)),
      "success count: " + f.successCountText,
      "fail count: " + f.failCountText,
      std::string("key lock: ") + (state.keyLock ? "on" : "off"),
      std::string("FPGA code: ") + (state.reported.fpgaPresent ? "present" : "missing"),
  };
  return r;
}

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
    // Kept apart from the silent cases above: here the unit did answer, and its answer was no.
    case HandlerStatus::kRefused: return Failed("the unit refused the " + what + " (SETINFO)");
    case HandlerStatus::kKeyLocked: return Failed("the key lock is on");
    case HandlerStatus::kBusy: return Failed("another operation runs");
    default: return Failed("the " + what + " did not reach the unit");
  }
}

StepResult RunDevice(Session& s, const std::vector<std::string>& a) {
  // The choice can be dereferenced because the step's check has already looked the name up and
  // refused unknown ones.
  const HandlerOutcome<> selected = SelectDevice(s.console, *ChoiceByDisplayName(a[0]));
  if (selected.status == HandlerStatus::kKeyLocked) return Failed("the key lock is on");
  if (selected.status == HandlerStatus::kFileError) {
    return Failed("the device list could not be written; nothing was selected or sent");
  }
  const FrameState& frame = s.console.Frame();
  // After a selection that worked, the chosen device stands at the head of the list and is the
  // selected entry. Any other picture means the name did not take, whatever the status says. The
  // list's name is trimmed before it is compared, as blanks around it would make equal names
  // differ.
  if (frame.deviceSelection != 0 || frame.deviceList.empty() ||
      Trimmed(DisplayName(frame.deviceList[0])) != a[0]) {
    return Failed("the device could not be selected");
  }
  return SettingsSent(selected.status, "settings of the device " + a[0]);
}

StepResult RunVdd(Session& s, const std::vector<std::string>& a) {
  // The handler gets nothing but the console and takes the choice from the frame, so the selection
  // has to be stored before it is called. The step's check has made sure that the index is not -1.
  s.console.Frame().vddSelection = VoltageIndex(VddList(), a[0]);
  s.console.ShowFrameValues();
  return SettingsSent(OnVddSelChange(s.console).status, "VDD " + a[0] + " V");
}

StepResult RunVpp(Session& s, const std::vector<std::string>& a) {
  s.console.Frame().vppSelection = VppIndex(a[0]);
  s.console.ShowFrameValues();
  const StepResult sent = SettingsSent(OnVppSelChange(s.console).status, "VPP " + a[0] + " V");
  if (sent.outcome != Verdict::kOk) return sent;
  // The handler may move the selection itself, so an acknowledged change is not yet the requested
  // one. With VDD at 5.0 V, "vpp 3.3" ends with 5.0 V selected: the index differs from that of
  // 3.3, and the step fails instead of going on at a voltage nobody asked for.
  if (s.console.Frame().vppSelection != VppIndex(a[0])) {
    return Failed("VPP " + a[0] + " V is below 4.4 V with VDD 5.0 V; it became 5.0 V");
  }
  return Ok();
}

StepResult RunOption(Session& s, const std::vector<std::string>& a) {
  const std::size_t bit = *OptionBit(a[0]);
  const int wanted = a[1] == "on" ? 1 : 0;
  UnitState& state = s.console.Unit();
  // The hard lock is let past this test and goes on to the handler even when the device's enabled
  // options do not list it.
  if (!state.optionEnabled[bit] && bit != option_bit::kAutoHardLock) {
    return Failed("the option " + a[0] + " is not offered for the selected device");
  }
  // The handler below toggles, so calling it for an option that already has the wanted value would
  // switch it the wrong way. With the key lock on, the step fails even so, which keeps its result
  // the same whatever the option's value happened to be.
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

// A hang-up ends the port's watch thread: the cable was pulled or the unit lost power.
bool UnitGone(Session& s) { return s.console.Port().HungUp(); }

bool SelectedDeviceIsOtp(Session& s) {
  DeviceDescriptor d{};
  // The console's selection decides when its descriptor can be decoded; else the type the unit
  // reported does. Unknown types share this value with one-time parts, so a device nobody can
  // classify is treated as one that takes a single write.
  if (DecodeSelectedDevice(s.console, d)) return d[desc::kDeviceType] == kDeviceTypeOtpOrUnknown;
  return s.console.Unit().reported.deviceType == kDeviceTypeOtpOrUnknown;
}

constexpr char kCheckByHand[] =
    "the outcome of program is unknown: check the parts in sockets 1 to 8 by hand";

// Why the parts of a Program the unit dropped out of cannot simply be read back: protection
// or a hard lock that the first run may already have set, or parts that take one write only.
// Both what the console selected and what the unit reports count.
std::optional<std::string> WhyNotVerifiable(Session& s) {
  // Gives the reason as text, or nothing when the parts may be read back. The locks are tried
  // before the device type, and the first reason found is the one told.
  const UnitState& state = s.console.Unit();
  struct Lock {
    std::size_t bit;
    const char* name;
  };
  constexpr Lock kLocks[] = {{option_bit::kAutoReadProtection, "read protection"},
                             {option_bit::kAutoJtagProtection, "JTAG protection"},
                             {option_bit::kAutoHardLock, "hard lock"}};
  for (const Lock& l : kLocks) {
    // Either source is enough. The console's value shows what was asked for, the unit's bit what
    // it reported; for an option at bit 3, reported bits of 08 shift down to 1 and count as
    // selected.
    if (state.options[l.bit] || ((state.reported.optionBits >> l.bit) & 1)) {
      return std::string(l.name) + " is selected, so the parts may no longer read back";
    }
  }
  if (SelectedDeviceIsOtp(s)) return std::string("the device is one-time-programmable");
  return std::nullopt;
}

// What finding the unit again during this step came to goes with the operation's outcome.
void Noted(Session& s, OperationOutcome& outcome) {
  // Overwrites both fields, so it belongs after whatever else fills the outcome. Recorded empties
  // s.reconnected at the start of a step, so nothing from an earlier step gets in.
  outcome.settingsRestored = s.reconnected.settingsRestored;
  outcome.otherUnit = s.reconnected.otherUnit;
}

void Record(Session& s, Operation operation, const OperationOutcome& outcome) {
  // The notes go on a copy, leaving the caller's outcome as it was; Recorded adds them to its own
  // outcome at the end.
  OperationOutcome noted = outcome;
  Noted(s, noted);
  if (s.recorder && !s.recorder->Write(OperationRecordOf(s.console, operation, noted, s.station)) &&
      s.recordError.empty()) {
    // The first error stays and later ones do not replace it. None of the functions here clears
    // it, so a later operation or password step in the same session fails on it as well. A session
    // without a recorder leaves it empty.
    s.recordError = s.recorder->LastError();
  }
  TellRecorderNotice(s);
}

// The audit trail of the unit's password, counters and key lock.
void RecordAccess(Session& s, Operation operation, HandlerStatus status) {
  // The status is also written when no password could be had: the callers then pass kCancelled, so
  // an attempt that sent nothing still leaves its entry.
  if (s.recorder && !s.recorder->Write(AccessRecordOf(s.console, operation, status, s.station)) &&
      s.recordError.empty()) {
    s.recordError = s.recorder->LastError();
  }
  TellRecorderNotice(s);
}

// A step whose record could not be written does not pass for a recorded one.
StepResult WithRecordError(Session& s, StepResult r) {
  // A record error outranks the step's own result, even a good one. The step's detail is kept in
  // front of it, parted by a semicolon. The recorder can be dereferenced here, since an error is
  // set by way of a recorder alone.
  if (s.recordError.empty()) return r;
  r.outcome = Verdict::kFailed;
  r.detail = (r.detail.empty() ? "" : r.detail + "; ") + "the record could not be written to " +
             s.recorder->Where() + ": " + s.recordError;
  return r;
}

// A new object for each use. What it remembers outlives it under the program directory, so a later
// run from the same directory can still recall the last complete download.
BufferMemory MemoryOf(Session& s) { return BufferMemory(s.console.Frame().programDirectory); }

// A job that pins its image by checksum downloads nothing else: the checksum is the one over
// the range this Download is about to send.
std::optional<std::string> DownloadNotApproved(Session& s) {
  // The checksum an expect-checksum step has approved comes first. Before any such step has
  // passed, the first one the job holds is used, so a download placed ahead of its expect-checksum
  // is held to it too. With no checksum pinned, or no image loaded, there is nothing to judge
  // here.
  std::optional<std::string> want = s.approvedChecksum;
  if (!want && !s.expected.checksumSteps.empty()) want = s.expected.checksumSteps.front().checksum;
  if (!want || s.console.Unit().image.imageFilePath.empty()) return std::nullopt;
  const auto range = RangeToDownload(s.console);
  if (!range) return std::nullopt;  // Download refuses the range itself
  const auto sum = ChecksumOverRange(s.console, *range);
  if (!sum) return "the checksum of the image over " + RangeText(*range) + " could not be computed";
  // Compared as text. Both sources of the wanted checksum are put in capitals, in
  // RunExpectChecksum and SettingsOfJob, so the letters' case in the job file does not matter.
  if (ChecksumToText(*sum) == *want) return std::nullopt;
  return "the file checksum over " + RangeText(*range) + ", the range to download, is " +
         ChecksumToText(*sum) + ", the job expects " + *want + ": this is not the approved image";
}

// Download, with the unit's own Buffer Checksum remembered after it completed: expect-unit and
// the recovery after a dropped cable compare the unit's later answers with it. What was
// remembered is forgotten before the first block goes out, so a Download cut short (or a
// process killed during it) leaves nothing behind that could vouch for a half-new buffer.
OperationOutcome DownloadRemembered(Session& s, std::vector<std::string>& lines) {
  // The early returns hand this back with its starting verdict and a detail. Callers compare the
  // verdict with kOk, so the starting one must not be kOk.
  OperationOutcome outcome;
  if (auto why = DownloadNotApproved(s)) {
    outcome.detail = *why;
    return outcome;
  }
  BufferMemory memory = MemoryOf(s);
  std::string error;
  // If the old entry cannot be removed, the download is not begun: an entry left standing could
  // match a buffer that was since written in part. Without a connection there is no port to
  // forget.
  if (s.console.Unit().connected && !memory.Forget(s.console.Port().PortName(), error)) {
    outcome.detail = "the buffer memory " + memory.Path() + " cannot be written: " + error;
    return outcome;
  }
  outcome = RunOperation(s.console, Operation::kDownload);
  // Download writes its own record because Restore, Recover and AfterProgramDropped call this
  // function too. Recorded therefore leaves Download out when it records.
  Record(s, Operation::kDownload, outcome);
  if (outcome.verdict != Verdict::kOk) return outcome;
  // From here on the download has succeeded and stays so. A missing answer or a memory that cannot
  // be written is told in a line, and the price is paid later, when expect-unit finds nothing
  // remembered and asks for a new download.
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
bool BufferIntact(Session& s, const BufferKey& before, std::vector<std::string>& lines) {
  // Looked up under the key taken before the drop: what the unit reports now is the very thing
  // being judged and cannot serve to find the entry.
  const auto remembered = MemoryOf(s).Recall(before);
  const BufferSettings now = BufferKeyOf(s.console).settings;
  const auto answer = AskBufferChecksum(s.console);
  // Stays empty when all four tests pass; the first that fails gives the reason. That order also
  // covers the dereferences: the checksums are compared, and the good one is printed, after both
  // are known to be there.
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
  // A true result spares the download. It takes an equal checksum and equal settings together:
  // with 1A2B remembered and 1A2B answered but another range reported, the image is still sent
  // again.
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

// Takes copies, which is the point: the GETINFO after a reconnect overwrites what the unit
// reported, and the old values are then needed to compare with and to send back. It has to be
// called before the search for the unit starts.
BeforeDrop Before(Session& s) { return {BufferKeyOf(s.console), s.console.Unit().reported}; }

// The value is in tenths of a volt: 50 is 5.0 V. The highest VPP, 12.5 V, is 125 and still fits
// the signed byte, whose limit is 127.
std::string Voltage(int8_t tenths) { return VoltageText(tenths) + " V"; }

// How the unit's writer settings (device, VDD, VPP, program options) differ from the ones it
// held, by group; the data range and checksum are the buffer's and judged with it.
std::vector<std::pair<std::string, std::string>> HeldSettingsDifferences(const UnitInfo& held,
                                                                         const UnitInfo& now) {
  // At most one entry for each group. The first text is the short group name, which ends up in
  // settingsRestored; the second is the wording for the log. An empty list means the settings
  // agree.
  std::vector<std::pair<std::string, std::string>> differences;
  // These five values are judged as one group, since together they tell which device the unit is
  // set for.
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
    // Names just the bits that changed. Held 03 and now 05: bit 0 is the same and skipped, bit 1
    // is off where it was on, bit 2 is on where it was off. A bit without a name in kOptionNames
    // is told by its number.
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
bool SameUnit(Session& s, std::vector<std::string>& lines, std::string& why) {
  // Without socket ids from a setup there is nothing to compare, and whichever unit answered is
  // accepted.
  if (!s.setupSocketIds) return true;
  const HandlerOutcome<SocketTexts> ids = ReadSocketIds(s.console);
  // No answer is not taken for a match: the recovery ends here, though otherUnit stays unset
  // because nothing shows that it is another unit.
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
  // What is remembered belongs to the port, and a different unit now sits on it. Left in place,
  // the entry would be compared with that unit's buffer in a later expect-unit. Failing to remove
  // it adds to the reason but does not change the result, which is a refusal either way.
  if (!MemoryOf(s).Forget(port, error)) why += " (and the buffer memory cannot be written: " + error + ")";
  s.console.AppendLog("reconnect: " + why);
  return false;
}

// The unit found again must hold its whole setting as before it was lost, before anything else
// is sent to it: a spare swapped in, or a unit reset to other values, would otherwise program
// the parts at its own voltages and options. What differs is sent again and read back.
bool SettingsHeld(Session& s, const UnitInfo& held, std::string& why) {
  const auto differences = HeldSettingsDifferences(held, s.console.Unit().reported);
  if (differences.empty()) return true;
  s.console.AppendLog("reconnect: the unit came back holding other settings: " + Joined(differences) +
                      "; sending its settings again");
  // The settings sent are the ones from before the drop, not those the unit came back with.
  // GETINFO follows whether or not this was acknowledged, so that both statuses can be told and
  // the comparison below works on fresh values.
  const HandlerOutcome<uint8_t> sent = RestoreWriterSettings(s.console, held);
  const HandlerOutcome<> read = ReadUnitInfo(s.console);
  const auto still = HeldSettingsDifferences(held, s.console.Unit().reported);
  // All three have to hold: acknowledged, read back, and no group still different. An
  // acknowledgement alone does not show which values the unit now has.
  if (!sent.Ok() || !read.Ok() || !still.empty()) {
    why = "the unit did not take its settings back (SETINFO: " +
          std::string(HandlerStatusText(sent.status)) + ", GETINFO: " +
          std::string(HandlerStatusText(read.status)) + ")" +
          (still.empty() || !read.Ok() ? "" : ": " + Joined(still));
    s.console.AppendLog("reconnect: " + why);
    return false;
  }
  // Noted after the read-back has proved them, so a restore that failed does not appear as one
  // that was made.
  for (const auto& d : differences) s.reconnected.settingsRestored.push_back(d.first);
  s.console.AppendLog("reconnect: the unit holds its settings again: " +
                      FormatText("device %s, VDD %s, VPP %s, option bits %02X",
                                 RecordText(held.partName).c_str(), Voltage(held.vdd).c_str(),
                                 Voltage(held.vpp).c_str(), unsigned(held.optionBits)));
  return true;
}

// Finds the unit again after it disappeared: the same unit (for a station, by its socket ids),
// holding the setting it held before.
bool Reconnect(Session& s, const BeforeDrop& before, std::vector<std::string>& lines,
               std::string& why) {
  // Closes the dead connection first, so that the search below opens a new one and does not come
  // upon a connection that still counts as open.
  OnUsbDisconnect(s.console);
  ConnectOutcome found{HandlerStatus::kNoUnit};
  // Tries up to reconnectScans times with a second between tries and none before the first: three
  // scans mean two pauses. A stop request ends the search early. With no scans allowed, the
  // starting value kNoUnit stands and the step fails as if nothing had answered.
  for (int scan = 0; scan < s.reconnectScans && !s.console.StopRequested(); ++scan) {
    if (scan > 0) s.console.GetClock().SleepMs(1000);
    found = ConnectUnit(s);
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
  // The order matters: SettingsHeld may send settings, and because && stops at the first false, a
  // unit that failed the identity test is sent none.
  return SameUnit(s, lines, why) && SettingsHeld(s, before.unit, why);
}

// Finds the unit again; unless the operation is Download itself, downloads again first when
// its buffer does not provably still hold the last Download.
bool Restore(Session& s, Operation operation, const BeforeDrop& before,
             std::vector<std::string>& lines, std::string& why) {
  if (!Reconnect(s, before, lines, why)) return false;
  // A Download rewrites the buffer anyway, so for it the buffer is not examined at all. For the
  // other operations an intact buffer saves the download.
  if (operation == Operation::kDownload || BufferIntact(s, before.key, lines)) return true;
  const OperationOutcome download = DownloadRemembered(s, lines);
  // If this download fails the recovery ends, since the operation would otherwise run against a
  // buffer of unknown content.
  if (download.verdict == Verdict::kOk) return true;
  why = "the download after the reconnect failed: " + download.detail;
  lines.push_back("reconnect: " + why);
  return false;
}

// Download, Verify, Erase or Blank Check after a dropped cable: find the unit, restore its
// buffer, then repeat the operation once.
OperationOutcome Recover(Session& s, Operation operation, const BeforeDrop& before,
                         std::vector<std::string>& lines) {
  const std::string name(OperationName(operation));
  lines.push_back("reconnect: the unit disappeared during " + name);
  OperationOutcome failed;
  // The reason is written straight into the detail of the outcome returned on failure. As in
  // DownloadRemembered, this counts on the starting verdict of an OperationOutcome not being kOk.
  if (!Restore(s, operation, before, lines, failed.detail)) return failed;
  lines.push_back("reconnect: repeating " + name + " once");
  if (operation == Operation::kDownload) return DownloadRemembered(s, lines);
  // There is no loop: should the unit drop out again, this second outcome stands. The first
  // attempt has its record already, so a recovered operation leaves two.
  OperationOutcome outcome = RunOperation(s.console, operation);
  Record(s, operation, outcome);
  return outcome;
}

// A Program the unit dropped out of. PROGRAM is never sent a second time for the same parts:
// they may be programmed, protected or counted already. With --reconnect, parts that can be
// read back are verified instead and the cycle is recorded once, with the Verify's results;
// otherwise the cycle is recorded as interrupted and the operator checks the parts.
OperationOutcome AfterProgramDropped(Session& s, const BeforeDrop& before,
                                     std::vector<std::string>& lines) {
  // Writes the record and builds the outcome together, so each way out through it leaves exactly
  // one entry for the program cycle.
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
  // Asked once now and again after the reconnect. The first answer can spare the search; the
  // second sees the option bits and device type the unit reports after it came back, which may
  // name a lock not known before.
  if (auto why = WhyNotVerifiable(s)) return interrupted(*why);
  if (std::string why; !Reconnect(s, before, lines, why)) return interrupted(why);
  if (auto why = WhyNotVerifiable(s)) return interrupted(*why);
  // Verify compares the parts with the buffer, so a buffer that lost the image would make good
  // parts look bad. It is filled again first when it cannot be shown to be intact.
  if (!BufferIntact(s, before.key, lines)) {
    const OperationOutcome download = DownloadRemembered(s, lines);
    if (download.verdict != Verdict::kOk) {
      return interrupted("the download before verifying failed: " + download.detail);
    }
  }
  lines.push_back("reconnect: verifying the parts instead of programming them again");
  OperationOutcome verified = RunOperation(s.console, Operation::kVerify);
  // A Verify that ended as kFailed is not taken as the parts' result, and the cycle counts as
  // interrupted. Any other verdict is taken over with its socket results.
  if (verified.verdict == Verdict::kFailed) {
    return interrupted("the verification after the reconnect failed: " + verified.detail);
  }
  // Tells that the results come from a Verify, since the record below is filed under program like
  // that of an ordinary cycle.
  verified.recoveredBy = std::string(OperationName(Operation::kVerify));
  Record(s, Operation::kProgram, verified);
  return verified;
}

// The common path of download, program, verify, erase and blank-check: bring back a unit already
// gone, note its state, run the operation, deal with a drop during it, and fold everything into
// one StepResult.
StepResult Recorded(Session& s, Operation operation) {
  std::vector<std::string> lines;
  s.reconnected = {};
  const auto noted = [&s](StepResult r) {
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
    // Even program may go on after this, because nothing of it was sent yet. It differs from a
    // drop during the operation, after which PROGRAM is not repeated.
    if (!Restore(s, operation, Before(s), lines, why)) {
      StepResult r = Failed(why);
      r.lines = std::move(lines);
      return noted(r);
    }
  }
  // Taken after any recovery above and right before the operation, so it describes the unit as the
  // operation finds it.
  const BeforeDrop before = Before(s);
  OperationOutcome outcome;
  if (operation == Operation::kDownload) {
    outcome = DownloadRemembered(s, lines);
  } else {
    outcome = RunOperation(s.console, operation);
  }
  // Both are needed. An operation that finished before the cable came out keeps its result, and a
  // failure on a unit that is still there is an ordinary failure that calls for no reconnect.
  const bool dropped = outcome.verdict == Verdict::kFailed && UnitGone(s);
  if (dropped && operation == Operation::kProgram) {
    // Called with or without reconnecting allowed, and it writes the record itself; recording here
    // as well would count the cycle twice.
    outcome = AfterProgramDropped(s, before, lines);
  } else {
    if (operation != Operation::kDownload) Record(s, operation, outcome);
    if (dropped && s.reconnect) outcome = Recover(s, operation, before, lines);
  }
  StepResult r;
  r.lines = std::move(lines);
  if (outcome.sockets) r.sockets = SocketWords(*outcome.sockets);
  r.detail = outcome.detail;
  r.status = outcome.status;
  // A step knows no interrupted outcome and reports it as failed. The finer verdict remains in
  // r.operation.
  r.outcome = outcome.verdict == Verdict::kInterrupted ? Verdict::kFailed : outcome.verdict;
  // Has to precede the copy into r.operation on the next line, or the copy would lack what the
  // reconnect found.
  Noted(s, outcome);
  r.operation = outcome;
  if (!s.recordError.empty()) {
    // The parts are done, but a cycle without its record must not pass for a recorded one.
    r.outcome = Verdict::kFailed;
    r.detail = (r.detail.empty() ? "" : r.detail + "; ") + "the cycle record could not be written to " +
               s.recorder->Where() + ": " + s.recordError;
  }
  return noted(r);
}

// Serves the device and the buffer checksum alike; the handler passed in decides which one the
// unit is asked for. A failure keeps the handler's status besides its text, so the caller need not
// read the message to tell the cases apart.
StepResult ChecksumOperation(Session& s, HandlerOutcome<uint16_t> (*handler)(Console&)) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  const HandlerOutcome<uint16_t> sum = handler(s.console);
  if (!sum.Ok()) {
    StepResult r = Failed("the unit did not report a checksum (" +
                          std::string(HandlerStatusText(sum.status)) + ")");
    r.status = sum.status;
    return r;
  }
  StepResult r;
  r.checksum = ChecksumToText(sum.data);
  r.lines.push_back("checksum: " + *r.checksum);
  return r;
}

StepResult RunOpen(Session& s, const std::vector<std::string>& a, DataFileReading reading) {
  // Loading needs no connection, just that no operation is running, since the image is what an
  // operation may be sending.
  if (!s.console.Unit().idle) return Failed("another operation runs");
  const HandlerOutcome<DataFileProblem> opened = LoadDataFile(s.console, {a[0], reading});
  if (!opened.Ok()) {
    // Some failures come without a text of their own; the general wording then takes its place.
    const std::string why = DataFileProblemText(opened.data);
    return Failed("the file " + a[0] + (why.empty() ? " could not be loaded" : " " + why));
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
  // Shown through Printable, so control bytes in the name reach the terminal as \xHH and cannot
  // act on it.
  if (!state.image.imageName.empty()) r.lines.push_back("name: " + Printable(state.image.imageName));
  return r;
}


StepResult RunUpgradeFirmware(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  const HandlerOutcome<> upgrade = UpgradeFirmware(s.console);
  if (upgrade.status != HandlerStatus::kOk) {
    return Failed("the firmware was not installed (" +
                  std::string(HandlerStatusText(upgrade.status)) + ")");
  }
  StepResult r;
  r.lines = {"power-cycle the unit, then connect again"};
  return r;
}

StepResult RunDownloadFpga(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  switch (DownloadFpgaCode(s.console).status) {
    case HandlerStatus::kOk: return Ok();
    case HandlerStatus::kWrongBlockSum: return Failed("the FPGA code was not sent whole");
    case HandlerStatus::kNoReply:
    case HandlerStatus::kRefused: return Failed("the unit reports no FPGA code afterwards");
    case HandlerStatus::kFileError: return Failed("the FPGA file could not be written or read");
    default: return Failed("the FPGA code was not sent");
  }
}

// The unit's answer, whole, or nothing: a panel filled from half a reply is no reading.
StepResult SocketReading(Session& s, HandlerOutcome<SocketTexts> (*handler)(Console&),
                         std::string_view keyword) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  const HandlerOutcome<SocketTexts> read = handler(s.console);
  switch (read.status) {
    // The one status that goes on to the result. In every other case the sockets field stays
    // unset, even if part of the reply came in.
    case HandlerStatus::kOk: break;
    case HandlerStatus::kBusy: return Failed("another operation runs");
    case HandlerStatus::kNoReply: return Failed("the unit did not answer " + std::string(keyword));
    case HandlerStatus::kShortReply:
      return Failed("the unit's answer to " + std::string(keyword) + " ended before its 64 bytes");
    default:
      return Failed(std::string(keyword) + ": " + std::string(HandlerStatusText(read.status)));
  }
  StepResult r;
  r.sockets = read.data;
  return r;
}

StepResult RunExpectChecksum(Session& s, const std::vector<std::string>& a) {
  std::string want = a[0];
  for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Counted before anything can fail, so the first such step run meets entry 0, the second entry
  // 1. SettingsOfJob adds one entry for each expect-checksum in the same order, and the two must
  // stay in step.
  const std::size_t index = s.checksumStepsRun++;
  if (s.console.Unit().image.imageFilePath.empty()) return Failed("no data file is loaded");
  // The image is approved as the next download will send it, whatever range steps follow.
  std::optional<std::pair<uint32_t, uint32_t>> range;
  // For "open, expect-checksum, range 0 FFF, download" the entry holds 0 to FFF, although the
  // current range is still the file's own. Without a planned range the current one is used.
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
  // Set after the match, so a failed step leaves an earlier approval as it was. From now on
  // DownloadNotApproved holds each download to this value until another expect-checksum replaces
  // it.
  s.approvedChecksum = want;
  return Ok();
}

StepResult RunExpectUnit(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // Refreshes what the unit reports; the comparison below reads the stored report and would
  // otherwise judge an old one.
  if (!ReadUnitInfo(s.console).Ok()) return Failed("the unit did not answer GETINFO");
  const std::vector<std::string> differences = SettingsDifferences(s);
  if (!differences.empty()) {
    std::string why = "the unit's settings differ from the job's";
    // Lists all the differences, so that an operator can put them right in one go. UnitHoldsImage
    // tells just the first.
    for (const std::string& d : differences) why += "; " + d;
    return Failed(why);
  }
  // The settings are the console's own, sent at the last Download; only the unit's answer
  // about its buffer tells whether that Download completed and the buffer still holds it.
  const RememberedBuffer buffer = CheckRememberedBuffer(s.console);
  switch (buffer.state) {
    case RememberedBuffer::State::kHeld: break;
    case RememberedBuffer::State::kNothingRemembered:
      return Failed("nothing is remembered of a complete download to the unit on " + buffer.port +
                    " with the range and checksum it reports: a download is needed");
    case RememberedBuffer::State::kNoAnswer:
      return Failed("the unit did not answer Buffer Checksum");
    case RememberedBuffer::State::kDiffers:
      return Failed(FormatText("the unit's buffer checksum is %04X, after the last complete "
                               "download it was %04X: its buffer does not hold that download; a "
                               "download is needed",
                               unsigned(buffer.answer), unsigned(buffer.remembered)));
  }
  return Ok();
}

}  // namespace

void TellRecorderNotice(Session& s) {
  if (!s.recorder) return;
  // An empty notice means that there is nothing to tell. A notice goes both to the operator and to
  // the log.
  const std::string notice = s.recorder->TakeNotice();
  if (notice.empty()) return;
  s.ui.PrintError(notice);
  s.console.AppendLog(notice);
}

std::vector<std::string> SettingsDifferences(Session& s) {
  // Works on the values already stored and asks the unit nothing, which is why RunExpectUnit and
  // UnitHoldsImage read the unit first.
  return SettingsDifferences(s.console.Form(), s.console.Unit().reported, s.expected);
}

ImageHeld UnitHoldsImage(Session& s) {
  // Gives the first reason found. The questions go from cheap to decisive: connection, report,
  // range, image checksum, settings, and last the buffer itself.
  auto no = [](std::string why) { return ImageHeld{false, std::move(why)}; };
  if (!s.console.Unit().connected) return no("not connected");
  if (!ReadUnitInfo(s.console).Ok()) return no("the unit did not answer GETINFO");
  const auto range = RangeToDownload(s.console);
  if (!range) return no("the data range is not valid");
  const auto sum = ChecksumOverRange(s.console, *range);
  if (!sum) return no("the checksum of the image over " + RangeText(*range) + " could not be computed");
  const UnitInfo& unit = s.console.Unit().reported;
  // Agreement here is needed but not enough: the range and checksum are values the unit was given.
  // A report equal to the image with a different buffer checksum still ends in no, further down.
  if (unit.dataStart != range->first || unit.dataEnd != range->second || unit.dataChecksum != *sum) {
    return no(FormatText("the unit reports %08X-%08X %04X, the image is %08X-%08X %04X",
                         unit.dataStart, unit.dataEnd, unsigned(unit.dataChecksum), range->first,
                         range->second, unsigned(*sum)));
  }
  const std::vector<std::string> differences = SettingsDifferences(s);
  if (!differences.empty()) return no("the unit's settings differ from the job's: " + differences[0]);
  const RememberedBuffer buffer = CheckRememberedBuffer(s.console);
  switch (buffer.state) {
    case RememberedBuffer::State::kHeld: break;
    case RememberedBuffer::State::kNothingRemembered:
      return no("nothing is remembered of a complete download to the unit on " + buffer.port);
    case RememberedBuffer::State::kNoAnswer: return no("the unit did not answer Buffer Checksum");
    case RememberedBuffer::State::kDiffers:
      return no(FormatText("its buffer checksum is %04X, after the last complete download it was %04X",
                           unsigned(buffer.answer), unsigned(buffer.remembered)));
  }
  return {true, FormatText("the unit reports the image's range and checksum, and its buffer "
                           "checksum is %04X as after the last complete download",
                           unsigned(buffer.answer))};
}

namespace {

// The longest password the unit takes for each text a password step sends.
const std::vector<std::size_t> kCheckPasswordLimits = {kCheckPasswordLength};
const std::vector<std::size_t> kPasswordLimits = {kPasswordBoxLength};
// In the order of the prompts. The count carries meaning too: PasswordFileProblem takes a step
// with two limits as one that changes the password.
const std::vector<std::size_t> kChangePasswordLimits = {kPasswordBoxLength, kPasswordBoxLength};

// The passwords a step sends, one per prompt, from the password source into `texts`; nothing
// when they could be had, else why not. A text longer than the unit takes is a usage error
// (the dialog's box would not have taken it) and is never sent; no file line, or no answer at
// the prompt, fails the step.
std::optional<StepResult> TakePasswords(Session& s, const std::vector<std::string>& prompts,
                                        const std::vector<std::size_t>& limits,
                                        std::vector<std::string>& texts) {
  // An empty error is the sign of success at the end, so each failing path below must set a text.
  // The usage flag decides between a plain failure and a usage error.
  std::string error;
  bool usage = false;
  if (!s.passwords) {
    error = "no password source";
  } else if (auto taken = s.passwords->Take(int(prompts.size()), prompts, error, usage)) {
    // Moved into the caller's vector, over which the caller has already placed its SecretGuard.
    texts = std::move(*taken);
    for (std::size_t i = 0; i < texts.size() && i < limits.size(); ++i) {
      // A text that is too long is refused, not cut. It stays in `texts`, so callers must look at
      // the returned result before they send anything.
      if (texts[i].size() > limits[i]) {
        error = prompts[i] + " is longer than the " + std::to_string(limits[i]) +
                " characters the unit takes";
        usage = true;
        break;
      }
    }
  }
  if (error.empty()) return std::nullopt;
  StepResult r = Failed(error);
  if (usage) r.outcome = Verdict::kUsage;
  return r;
}

// A password step's outcome: the unit's verdict on the password it was sent.
StepResult PasswordOutcome(HandlerStatus status, std::string_view refused,
                           std::string_view request) {
  switch (status) {
    case HandlerStatus::kOk: return Ok();
    case HandlerStatus::kRefused: return Failed(std::string(refused));
    case HandlerStatus::kNoReply: return Failed("the unit did not answer " + std::string(request));
    case HandlerStatus::kBusy: return Failed("another operation runs");
    default:
      return Failed(std::string(request) + ": " + std::string(HandlerStatusText(status)));
  }
}

StepResult RunChangePassword(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  // Declared after the texts and so destroyed before them: the guard does its work while they
  // still exist, on each way out of the function. The other password steps keep the same order.
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Current password", "New password"},
                                  kChangePasswordLimits, texts);
  HandlerStatus status = HandlerStatus::kCancelled;
  if (!none) {
    // What the unit will hold: the box sends capitals. Kept for the later steps of the run.
    std::string next;
    const SecretGuard wipeNext{&next};
    // Room is made up front so that filling the string does not move it to a new block, which
    // would leave a piece of the password behind in memory the guard no longer knows.
    next.reserve(PasswordSource::kMaxLine + 1);
    next.assign(texts[1], 0, PasswordSource::kMaxLine);
    UpperCaseLetters(next);
    status = ChangePassword(s.console, texts[0], texts[1]).status;
    // Told to the source after the unit has accepted the change, and not before: after a refusal
    // the unit still holds the old password, and later steps have to send that one.
    if (status == HandlerStatus::kOk) s.passwords->Changed(next);
  }
  // Recorded on both paths, with kCancelled when no password could be had, and before the result
  // is built, so WithRecordError can see whether this very record failed.
  RecordAccess(s, Operation::kPasswordChange, status);
  if (none) return WithRecordError(s, *none);
  return WithRecordError(s, PasswordOutcome(status, "the unit refused the current password",
                                            "SET_PW"));
}

StepResult RunClearCount(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Password"}, kPasswordLimits, texts);
  const HandlerStatus status =
      none ? HandlerStatus::kCancelled : ClearCount(s.console, texts[0]).status;
  // Shown after the request whatever its outcome, so the form follows the state the console now
  // has.
  s.console.ShowFormValues();
  RecordAccess(s, Operation::kClearCount, status);
  if (none) return WithRecordError(s, *none);
  return WithRecordError(
      s, PasswordOutcome(status, "the unit refused the password; the counters were not cleared",
                         "CLEARCOUNT"));
}

StepResult RunKeyLock(Session& s, const std::vector<std::string>& a) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  UnitState& state = s.console.Unit();
  const int wanted = a[0] == "on" ? 1 : 0;
  // Nothing to change, so no password is asked for and no record written.
  if (state.keyLock == wanted) return Ok();
  // A working copy that the switch may update. If no password is had it keeps the old value, and
  // writing it back below changes nothing.
  uint8_t lockState = uint8_t(state.keyLock);
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Password"}, kPasswordLimits, texts);
  const HandlerStatus status =
      none ? HandlerStatus::kCancelled : SwitchKeyLock(s.console, lockState, texts[0]).status;
  // As the Key Lock box shows it afterwards: the state the unit reported, or the one it had.
  state.keyLock = lockState;
  s.console.ShowFormValues();
  RecordAccess(s, Operation::kKeyLock, status);
  if (none) return WithRecordError(s, *none);
  StepResult r = PasswordOutcome(status,
                                 "the unit refused the password; its key lock is unchanged",
                                 "KEYLOCK");
  // The unit may accept the password and still report the old state. With "on" wanted and 0
  // reported the step fails, although the request itself was answered well. Any value but 0 counts
  // as on.
  if (r.outcome == Verdict::kOk && (lockState != 0) != (wanted != 0)) {
    return WithRecordError(s, Failed("the unit did not change its key lock"));
  }
  return WithRecordError(s, r);
}

StepResult RunReadBuffer(Session& s, const std::vector<std::string>&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  std::optional<StepResult> none;
  // Handed to ReadBuffer, which calls it when it wants the password checked. A missing password
  // can be passed through it as kCancelled alone, so the full reason is kept in `none` outside.
  const auto check = [&]() -> HandlerOutcome<> {
    none = TakePasswords(s, {"Password"}, kCheckPasswordLimits, texts);
    if (none) return {HandlerStatus::kCancelled};
    return CheckPassword(s.console, texts[0]);
  };
  const std::string destination = ReadBufferPath(s.console.Frame().programDirectory);
  const HandlerOutcome<std::string> read = ReadBuffer(s.console, check, destination);
  // Comes before the status is looked at: the reason for the missing password says more than the
  // cancelled read it led to.
  if (none) return *none;
  switch (read.status) {
    case HandlerStatus::kOk: break;
    case HandlerStatus::kBusy: return Failed("another operation runs");
    case HandlerStatus::kRefused:
      return Failed("the unit refused the password; nothing was read");
    case HandlerStatus::kFileError:
      return Failed("the file " + destination + " could not be written");
    case HandlerStatus::kAddress:
      return Failed("the range the unit reports is not a valid range to read");
    case HandlerStatus::kFileSize:
      return Failed(FormatText("the unit reports the range %s-%s, which does not fit its buffer "
                               "(00000000-%08X): nothing was read",
                               s.console.Form().settingStart.c_str(),
                               s.console.Form().settingEnd.c_str(), unsigned(ReadBufferEnd())));
    default:
      return Failed("the buffer was not read back whole (" +
                    std::string(HandlerStatusText(read.status)) + ")");
  }
  StepResult r;
  r.lines.push_back("written: " + read.data);
  return r;
}

// The dump window's table as lines: the label column padded to eight, the cells after it.
std::vector<std::string> DumpLines(const DumpGrid& grid) {
  std::vector<std::string> lines;
  for (int row = 0; row < grid.Rows(); ++row) {
    std::string line;
    for (int col = 0; col < grid.Cols(); ++col) {
      std::string cell = grid.TextMatrix(row, col);
      // Pads but does not cut: a label of four characters gets four blanks, one of ten stays
      // whole.
      if (col == 0) cell.resize(std::max<std::size_t>(cell.size(), 8), ' ');
      line += (col ? " " : "") + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The page as the unit sent it, or nothing: positions no reply byte reached are not data. The
// dump window is driven as the operator would: it opens on the buffer's first page, then the
// address is set (after choosing the device as the source).
StepResult RunDump(Session& s, const std::vector<std::string>& a) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // Starts from the reason the window may not open, if there is one. The model is created just
  // when there is none, so a refusal sends no request for a page.
  DumpPageOutcome dump{DumpRefusal(s.console)};
  std::vector<std::string> lines;
  if (dump.Ok()) {
    DumpDataModel model(s.console);
    model.Open();
    if (a[0] == "device") {
      model.ChooseSource(DumpSource::kDevice, a[1]);
    } else {
      model.Set(a[1]);
    }
    // The outcome of the last page read, the one asked for, stands for the step. The lines are
    // copied here because the model ends with this block.
    dump = model.LastRead();
    lines = DumpLines(model.Grid());
  }
  const DumpPage& page = dump.data;
  // Built from the page that was read, not from the arguments, so messages name the base of the
  // page: that is the address the request carried.
  const std::string request =
      FormatText("%s for the page at %08X",
                 page.source == DumpSource::kDevice ? "DUMPDEVICE" : "DUMPBUFFER", page.pageBase);
  switch (dump.status) {
    case HandlerStatus::kOk: break;
    case HandlerStatus::kKeyLocked: return Failed("the key lock is on");
    case HandlerStatus::kBusy: return Failed("another operation runs");
    case HandlerStatus::kNoReply: return Failed("the unit did not answer " + request);
    case HandlerStatus::kShortReply:
      return Failed(FormatText("the unit answered %s with %d of %zu bytes", request.c_str(),
                               page.received, dump::kPageSize));
    case HandlerStatus::kVddError:
      return Failed("the unit reports \"VDD Error\": the device in socket 1 has no proper supply "
                    "voltage");
    case HandlerStatus::kVppError:
      return Failed("the unit reports \"VPP Error\": the device in socket 1 has no proper "
                    "programming voltage");
    default: return Failed("the dump window did not open");
  }
  StepResult r;
  r.lines = std::move(lines);
  return r;
}

StepResult RunRange(Session& s, const std::vector<std::string>& a) {
  FormTexts& form = s.console.Form();
  UnitState& state = s.console.Unit();
  form.dataInfo.startAddress = a[0];
  form.dataInfo.endAddress = a[1];
  // Sends nothing to the unit. The range is taken into the image here, and a later download works
  // out what to send from there.
  if (!ParseDataRange(state.image, form.dataInfo, s.console.ImageSink())) {
    return Failed("the start address must lie below the end address");
  }
  return Ok();
}

}  // namespace

const std::vector<StepSpec>& StepTable() {
  // Each entry gives name, argument count, usage, help, check, run function and, for password
  // steps, the length limits. The count must agree with the arguments the check and the run
  // function index. The table is built at the first call and then stays put, so the pointers that
  // FindStep hands out and Step keeps remain valid.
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
      {"open", 1, "open FILE",
       "load a data file: Intel hex, Motorola S-records or ELF by what it holds, else binary",
       {},
       [](Session& s, const std::vector<std::string>& a) {
         // Shares its run function with open-binary; the reading is the whole difference.
         // DataFileReadingOf makes the same choice from the name and has to agree with these two
         // entries.
         return RunOpen(s, a, DataFileReading::kByContent);
       }},
      {"open-binary", 1, "open-binary FILE",
       "load any file as a binary image, even one that looks like hex, S-records or ELF", {},
       [](Session& s, const std::vector<std::string>& a) {
         return RunOpen(s, a, DataFileReading::kBinary);
       }},
      {"expect-checksum", 1, "expect-checksum HHHH",
       "refuse to go on unless the loaded file's checksum over the range the download sends is "
       "HHHH; every download checks it again",
       [](const std::vector<std::string>& a) -> std::optional<std::string> {
         // IsHexAddress alone would let through one to eight digits, hence the test of the length.
         if (a[0].size() == 4 && IsHexAddress(a[0])) return std::nullopt;
         return "the checksum must be 4 hexadecimal digits, not \"" + a[0] + "\"";
       },
       RunExpectChecksum},
      {"expect-unit", 0, "expect-unit",
       "refuse to go on unless the unit holds the job's device, voltages, options, range and "
       "checksum, and its buffer checksum answers as after this directory's last complete download",
       {}, RunExpectUnit},
      {"download", 0, "download",
       "send the loaded image to the unit's buffer, then remember the unit's buffer checksum", {},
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
       {}, RunReadBuffer, kCheckPasswordLimits},
      {"change-password", 0, "change-password", "change the unit's password (current, then new)",
       {}, RunChangePassword, kChangePasswordLimits},
      {"clear-count", 0, "clear-count", "clear the unit's production counters (asks the password)",
       {}, RunClearCount, kPasswordLimits},
      {"key-lock", 1, "key-lock on|off", "switch the unit's key lock (asks the password)",
       [](const std::vector<std::string>& a) { return OnOff(a[0]); }, RunKeyLock,
       kPasswordLimits},
      {"upgrade-firmware", 0, "upgrade-firmware", "install the carried application firmware", {},
       RunUpgradeFirmware},
      {"download-fpga", 0, "download-fpga", "install the carried FPGA code", {}, RunDownloadFpga},
      {"socket-ids", 0, "socket-ids", "read the eight sockets' identities", {},
       [](Session& s, const std::vector<std::string>&) {
         return SocketReading(s, ReadSocketIds, "SOCKET ID");
       }},
      {"socket-counts", 0, "socket-counts", "read the eight sockets' programming counts", {},
       [](Session& s, const std::vector<std::string>&) {
         return SocketReading(s, ReadSocketCounts, "SOCKET CNT");
       }},
  };
  return table;
}

bool OpensDataFile(std::string_view stepName) {
  // SettingsOfJob asks this to learn where a planned range ends. A new step that loads a file has
  // to be named here, or a range meant for the earlier file would be carried over to it.
  return stepName == "open" || stepName == "open-binary";
}

DataFileReading DataFileReadingOf(std::string_view stepName) {
  // Any other name, even one that is no step, gives reading by content.
  return stepName == "open-binary" ? DataFileReading::kBinary : DataFileReading::kByContent;
}

const StepSpec* FindStep(std::string_view name) {
  // The name must match exactly, upper and lower case included. Null means there is no such step.
  for (const StepSpec& s : StepTable()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool ParseSteps(const std::vector<std::string>& tokens, std::vector<Step>& steps,
                std::string& error) {
  steps.clear();
  // The index moves by a whole step at the end of the body. For "vdd 5.0 download", vdd at 0 takes
  // one argument and the next step is looked for at 2.
  for (std::size_t i = 0; i < tokens.size();) {
    const StepSpec* spec = FindStep(tokens[i]);
    if (!spec) {
      error = "unknown step \"" + Printable(tokens[i]) + "\"";
      return false;
    }
    // "range 0" alone: 0 + 1 + 2 is 3, more than the two words there, so it is refused before the
    // copy below could run past the end.
    if (i + 1 + std::size_t(spec->argCount) > tokens.size()) {
      error = "step " + std::string(spec->name) + " needs its arguments: " +
              std::string(spec->usage);
      return false;
    }
    Step step{spec, {tokens.begin() + long(i) + 1, tokens.begin() + long(i) + 1 + spec->argCount}};
    if (spec->check) {
      // A check that returns a text refuses the step. The steps before it stay in `steps`, so
      // callers go by the return value and not by what the list holds.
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

namespace {

// Every blank a job file may hold between words: a form feed or vertical tab is no step.
constexpr std::string_view kJobBlanks = " \t\r\f\v";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The words of one job line; a step's last argument may hold blanks (a file name): the rest of
// the line.
std::vector<std::string> JobLineTokens(std::string_view line) {
  std::vector<std::string> words;
  std::vector<std::size_t> starts;
  // Walks from word to word and keeps where each one begins, since the last argument may have to
  // be cut from the line again with its blanks intact.
  for (std::size_t at = line.find_first_not_of(kJobBlanks); at != std::string_view::npos;) {
    const std::size_t end = line.find_first_of(kJobBlanks, at);
    starts.push_back(at);
    words.emplace_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kJobBlanks, end);
  }
  const StepSpec* spec = words.empty() ? nullptr : FindStep(words[0]);
  // "open my file.hex" splits into three words, one more than open and its argument. The text from
  // the second word on is taken back whole, leaving "open" and "my file.hex". The first word
  // decides: "connect download" stays two steps, while "vdd 5.0 download" makes "5.0 download" the
  // voltage, which the check refuses.
  if (spec && spec->argCount > 0 && words.size() > std::size_t(spec->argCount) + 1) {
    std::string_view rest = line.substr(starts[std::size_t(spec->argCount)]);
    // Drops the blanks at the end of the line, which would otherwise become part of a file name.
    // Blanks inside it stay.
    rest.remove_suffix(rest.size() - (rest.find_last_not_of(kJobBlanks) + 1));
    words.resize(std::size_t(spec->argCount));
    words.emplace_back(rest);
  }
  return words;
}

}  // namespace

namespace {

// One line of a job, read into `tokens`; `path` names the job in messages, and its folder is
// where relative file arguments are found from when `resolveFiles` is set.
bool TakeJobLine(std::string& line, int number, const std::string& path, bool resolveFiles,
                 std::vector<std::string>& tokens, std::string& error) {
  // Editors on some systems put a byte-order mark in front of the first line.
  if (number == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  const std::size_t first = line.find_first_not_of(kJobBlanks);
  // Empty lines and those whose first word begins with # add nothing. Further along a line the
  // sign has no special meaning and may be part of a file name.
  if (first != std::string::npos && line[first] != '#') {
    std::vector<std::string> words = JobLineTokens(line);
    std::vector<Step> steps;
    std::string problem;
    // Parsed here so that an error can name its line, and so that a step cannot take its arguments
    // from the next one: "vdd" alone on a line fails even if "5.0" follows below. The steps
    // themselves are dropped; their words are what goes on.
    if (!ParseSteps(words, steps, problem)) {
      error = "job file " + path + ", line " + std::to_string(number) + ": " + problem;
      return false;
    }
    // A line may hold more than one step: each finds its files from the job's folder.
    for (const Step& step : steps) {
      std::vector<std::string> stepWords{std::string(step.spec->name)};
      stepWords.insert(stepWords.end(), step.args.begin(), step.args.end());
      if (resolveFiles) ResolveFileArguments(path, stepWords);
      tokens.insert(tokens.end(), stepWords.begin(), stepWords.end());
    }
  }
  return true;
}

std::string TooLongLine(const std::string& path, int number) {
  return "job file " + path + ", line " + std::to_string(number) + ": longer than " +
         std::to_string(kMaxJobLine) + " characters";
}

}  // namespace

bool ReadJobFile(const std::string& path, std::vector<std::string>& tokens, std::string& error,
                 std::string* sha256) {
  // Opened as binary so that the line ends arrive as they are in the file. Both the digest and the
  // handling of CR depend on that.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the job file " + path;
    return false;
  }
  // The digest of the very bytes the steps come from, whatever lies under the name later.
  platform::Sha256 digest;
  const auto take = [&](char c) {
    if (sha256) digest.Update(reinterpret_cast<const uint8_t*>(&c), 1);
  };
  std::string line;
  line.reserve(kMaxJobLine);
  for (int number = 1;; ++number) {
    line.clear();
    bool ended = false;
    // Read one character at a time so that the length limit stops an endless line early, before it
    // is held in memory whole.
    for (char c; in.get(c);) {
      take(c);
      // LF, CR LF, and the bare CR of old Mac editors: each ends a line, so no file is ever
      // read as one long line whose later steps would lose their line's place.
      if (c == '\n' || c == '\r') {
        // The LF of a pair is consumed with its CR, so "a", CR, LF, "b" makes two lines and not
        // three with an empty one between. It goes into the digest as well, which covers every
        // byte read.
        if (c == '\r' && in.peek() == '\n') {
          in.get(c);
          take(c);
        }
        ended = true;
        break;
      }
      // A line of exactly kMaxJobLine characters passes, since its end is recognised before this
      // test; one more character is refused.
      if (line.size() == kMaxJobLine) {
        error = TooLongLine(path, number);
        return false;
      }
      line.push_back(c);
    }
    if (in.bad()) {
      error = "cannot read the job file " + path;
      return false;
    }
    // The end of the file with nothing after the last line end: not another line. A file whose
    // last line lacks its line end still has that line taken, and the loop ends after it.
    if (!ended && line.empty()) break;
    if (!TakeJobLine(line, number, path, true, tokens, error)) return false;
    if (!ended) break;
  }
  if (sha256) {
    std::array<uint8_t, 32> sum{};
    // The digest is handed over after the whole file was read without error; on the failing paths
    // the caller's text is not touched.
    if (!digest.Finish(sum)) {
      error = "cannot read the job file " + path + ": its SHA-256 could not be computed";
      return false;
    }
    *sha256 = platform::Sha256Text(sum);
  }
  return true;
}

// The rules of ReadJobFile for a job already in memory. File names are left as written, because
// `name` is used in messages and not as a place to find files from.
bool ParseJobText(std::string_view text, const std::string& name, std::vector<std::string>& tokens,
                  std::string& error) {
  std::string line;
  for (int number = 1; !text.empty(); ++number) {
    // LF, CR LF and a bare CR each end a line, as in a job file on disk.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view content = text.substr(0, end);
    if (content.size() > kMaxJobLine) {
      error = TooLongLine(name, number);
      return false;
    }
    line.assign(content);
    if (!TakeJobLine(line, number, name, false, tokens, error)) return false;
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
  }
  return true;
}

std::optional<std::string> PasswordFileProblem(const std::vector<Step>& steps,
                                               const std::vector<std::string>& lines) {
  // The password each step will send as the unit's: line 1, until a change-password sets line 2.
  std::size_t current = 0;
  for (const Step& step : steps) {
    // Empty for a step that sends no password, which then passes through without looking at the
    // file.
    const std::vector<std::size_t>& limits = step.spec->passwordLimits;
    for (std::size_t i = 0; i < limits.size(); ++i) {
      const std::size_t line = i == 0 ? current : 1;
      if (line >= lines.size()) {
        return std::string(step.spec->name) + " needs the new password on line 2 of the password file";
      }
      if (lines[line].size() > limits[i]) {
        return FormatText("line %zu of the password file is longer than the %zu characters the "
                          "unit takes for %s",
                          line + 1, limits[i], std::string(step.spec->name).c_str());
      }
    }
    if (limits.size() == 2) current = 1;
  }
  return std::nullopt;
}

// Collects what the job asks for, without a unit. A later step of the same kind replaces the
// earlier value. The steps must have come through ParseSteps: the arguments are looked up and
// dereferenced here without a test.
JobSettings SettingsOfJob(const std::vector<Step>& steps) {
  JobSettings e;
  auto range = [](const Step& step) {
    return std::pair{*AddressTextToNumber(step.args[0]), *AddressTextToNumber(step.args[1])};
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view name = steps[i].spec->name;
    const auto& a = steps[i].args;
    if (name == "device") {
      e.partName = a[0];
    } else if (name == "vdd") {
      // Three characters are the number without its unit: "5.0V" gives "5.0". VPP below drops the
      // last character instead, because "12.5V" has a longer number.
      e.vdd = VddList()[std::size_t(VoltageIndex(VddList(), a[0]))].substr(0, 3);
    } else if (name == "vpp") {
      const std::string entry = VppList()[std::size_t(VppIndex(a[0]))];
      e.vpp = entry.substr(0, entry.size() - 1);
    } else if (name == "option") {
      e.options[*OptionBit(a[0])] = a[1] == "on";
    } else if (name == "range") {
      // Taken through the number and back, so that an address written short in the job gets the
      // form AddressToText gives it.
      e.rangeStart = AddressToText(range(steps[i]).first);
      e.rangeEnd = AddressToText(range(steps[i]).second);
    } else if (name == "expect-checksum") {
      std::string c = a[0];
      for (char& ch : c) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      e.checksum = c;
      // The range the next download sends: the last range step before it, unless another
      // open brings its own range in between.
      JobSettings::ChecksumStep step{c, std::nullopt};
      std::optional<std::pair<uint32_t, uint32_t>> planned;
      // Looks ahead to the next download. In "expect-checksum, range 0 FFF, download" it finds 0
      // to FFF. With another open after that range the plan is dropped, and with no download at
      // all none is stored; RunExpectChecksum then falls back on the range current at its turn.
      for (std::size_t k = i + 1; k < steps.size(); ++k) {
        const std::string_view later = steps[k].spec->name;
        if (later == "download") {
          step.range = planned;
          break;
        }
        if (later == "range") planned = range(steps[k]);
        if (OpensDataFile(later)) planned.reset();
      }
      // One entry for each expect-checksum, in the order of the steps, even without a range:
      // RunExpectChecksum finds its own by counting.
      e.checksumSteps.push_back(step);
    }
  }
  return e;
}

std::string StepsHelp() {
  // Two blanks at least between a usage and its text: help2man tells them apart by that.
  std::size_t width = 0;
  for (const StepSpec& s : StepTable()) width = std::max(width, s.usage.size() + 2);
  std::string help = "Steps:\n";
  for (const StepSpec& s : StepTable()) {
    std::string usage(s.usage);
    // Pads with blanks and cannot cut, since the width is at least two more than the longest
    // usage.
    usage.resize(width, ' ');
    help += "  " + usage + std::string(s.help) + "\n";
  }
  return help;
}

}  // namespace ordevan::cli

namespace ordevan::cli {

std::vector<std::string> ProgramOptionNames() {
  std::vector<std::string> names;
  for (const OptionName& o : kOptionNames) names.emplace_back(o.name);
  return names;
}

// The way back from OptionBit. A number without a name gives an empty view, for which
// HeldSettingsDifferences writes the bit number instead. The view points at constant text and
// stays valid.
std::string_view ProgramOptionName(std::size_t bit) {
  for (const OptionName& o : kOptionNames) {
    if (o.bit == bit) return o.name;
  }
  return {};
}

}  // namespace ordevan::cli
