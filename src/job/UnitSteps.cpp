// The steps that talk to the unit beyond its settings: the connection, the readings, the check
// that the unit holds the job's image, the page view and the maintenance; and the steps of
// Download and the socket operations, which the front end's runner runs.
#include <algorithm>

#include "console/Console.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/HexText.h"
#include "job/JobRules.h"
#include "job/StepRuns.h"
#include "session/Connection.h"

namespace ordevan::job {
namespace {

// The high byte goes out in hexadecimal without padding, the low byte always as two digits: 0x0105
// gives "1.05" and 0x0A1F gives "a.1f".
std::string VersionText(uint16_t version) {
  return FormatText("%x.%02x", unsigned(version >> 8), unsigned(version & 0xFF));
}

// The dump window's table as lines: the label column padded to eight, the cells after it.
std::vector<std::string> DumpLines(const DumpGrid& grid) {
  std::vector<std::string> lines;
  for (int row = 0; row < grid.Rows(); ++row) {
    std::string line;
    for (int col = 0; col < grid.Cols(); ++col) {
      std::string cell = grid.TextMatrix(row, col);
      // Resizing to the larger of the cell's length and 8 only ever pads; a plain resize to 8
      // would cut a longer label.
      if (col == 0) cell.resize(std::max<std::size_t>(cell.size(), 8), ' ');
      line += (col ? " " : "") + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // A row whose cells are all blank is trimmed to an empty line but still pushed, so the lines
    // keep matching the grid's rows one to one.
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Turns the outcome of ConnectUnit into a step result. The status picks the verdict and its
// wording, while the FPGA installation, which has a status of its own, is judged beside it and
// leaves its line in the result whichever way the connect ended.
StepResult RunConnect(Session& s, const Args&) {
  const ConnectOutcome c = ConnectUnit(s);
  StepResult r;
  // The entry is tested before it is read because it is there only when the unit came without FPGA
  // code; an absent entry is therefore no failure.
  const bool fpgaFailed = c.data.fpga && c.data.fpga->status != HandlerStatus::kOk;
  if (c.data.fpga) {
    r.lines.push_back(fpgaFailed ? "FPGA code: the unit had none, and installing it failed (" +
                                       std::string(HandlerStatusText(c.data.fpga->status)) + ")"
                                 : "FPGA code: the unit had none; installed");
  }
  // Fills the `r` begun above instead of making a new result, so the FPGA line already gathered
  // stays in a failed result too.
  auto fail = [&](std::string why) {
    r.outcome = Verdict::kFailed;
    r.detail = std::move(why);
    return r;
  };
  switch (c.status) {
    case HandlerStatus::kOk:
      // The connect status can be kOk although the FPGA installation failed, so this second check
      // is what keeps such a unit from passing the step.
      if (fpgaFailed) return fail("the unit has no FPGA code, and installing it failed");
      return r;
    // Connecting again while connected passes, as long as the firmware version the unit reported
    // is the expected one.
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
    // A completed upgrade is neither success nor failure: the connection can't be used until the
    // unit has restarted, so it gets its own verdict. The version named in both texts is the one
    // the unit had before the upgrade.
    case HandlerStatus::kFirmwareUpgraded:
      r.outcome = Verdict::kUnitRestarts;
      r.detail = "the unit had firmware " + VersionText(c.data.firmwareVersion) +
                 " and took the carried firmware; it restarts: power-cycle it, then connect again";
      r.lines.push_back("firmware: upgraded from " + VersionText(c.data.firmwareVersion) +
                        "; power-cycle the unit, then connect again");
      return r;
    // Reads the upgrade entry without testing for it, so ConnectUnit has to fill it whenever it
    // ends with this status.
    case HandlerStatus::kUpgradeFailed:
      return fail("the unit's firmware " + VersionText(c.data.firmwareVersion) +
                  " is not the version this console speaks, and the upgrade failed (" +
                  std::string(HandlerStatusText(c.data.upgrade->status)) + ")");
    // Kept apart from kFailed so that a caller can tell a policy that forbids the maintenance from
    // a connection that broke.
    case HandlerStatus::kNeedsMaintenance:
      r.outcome = Verdict::kNeedsMaintenance;
      r.detail = "the unit on " + c.data.port +
                 " needs maintenance the policy does not allow; nothing was sent to it";
      return r;
    default: break;  // no connect ends otherwise
  }
  // Reached by the statuses not named above, so an unexpected one ends as a failure and not as a
  // connection.
  return fail("the connection did not complete");
}

// Does not ask NeedsConnection first, unlike the steps below, so it reports success whether or not
// a unit was connected.
StepResult RunDisconnect(Session& s, const Args&) {
  OnUsbDisconnect(s.console);
  return Ok();
}

StepResult RunInfo(Session& s, const Args&) {
  // NeedsConnection hands back a ready result: any verdict but kOk is returned as it stands,
  // before anything is asked of the unit. The other steps that need a connection open the same
  // way.
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // Asked before any text is gathered, so a silent unit ends the step here and values the console
  // already held are not listed as a reading.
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

// The shared body of the checksum steps: the caller's handler decides which checksum is asked for,
// and this function only checks and words the answer.
StepResult ChecksumOperation(Session& s, HandlerOutcome<uint16_t> (*handler)(Console&)) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  const HandlerOutcome<uint16_t> sum = handler(s.console);
  if (!sum.Ok()) {
    StepResult r = Failed("the unit did not report a checksum (" +
                          std::string(HandlerStatusText(sum.status)) + ")");
    // The status travels beside the text, so a caller can act on the cause without reading the
    // message.
    r.status = sum.status;
    return r;
  }
  StepResult r;
  r.checksum = ChecksumToText(sum.data);
  r.lines.push_back("checksum: " + *r.checksum);
  return r;
}

StepResult RunUpgradeFirmware(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  const HandlerOutcome<> upgrade = UpgradeFirmware(s.console);
  if (upgrade.status != HandlerStatus::kOk) {
    return Failed("the firmware was not installed (" +
                  std::string(HandlerStatusText(upgrade.status)) + ")");
  }
  // The verdict is left at its default here, with the restart told only in a line, whereas
  // RunConnect reports an upgrade it made as kUnitRestarts.
  StepResult r;
  r.lines = {"power-cycle the unit, then connect again"};
  return r;
}

StepResult RunDownloadFpga(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // The messages separate the stages: a file that could not be handled, a transfer that broke off,
  // and a unit that shows no FPGA code after it. No reply and a refusal share the last one.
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
  // `keyword` serves the messages only; the handler does the reading, so the caller has to pass a
  // pair that belongs together.
  const HandlerOutcome<SocketTexts> read = handler(s.console);
  switch (read.status) {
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

// Checks in order of dependence: a fresh GETINFO, then the settings against the job, then the
// buffer. The first that does not hold ends the step, so the buffer is not asked about when the
// settings already differ.
StepResult RunExpectUnit(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  if (!ReadUnitInfo(s.console).Ok()) return Failed("the unit did not answer GETINFO");
  const std::vector<std::string> differences = SettingsDifferences(s);
  if (!differences.empty()) {
    std::string why = "the unit's settings differ from the job's";
    // All differences go into one message, parted by semicolons, so a single run shows everything
    // that has to be put right.
    for (const std::string& d : differences) why += "; " + d;
    return Failed(why);
  }
  // The settings are the console's own, sent at the last Download; only the unit's answer
  // about its buffer tells whether that Download completed and the buffer still holds it.
  const RememberedBuffer buffer = CheckRememberedBuffer(s.console);
  switch (buffer.state) {
    case RememberedBuffer::State::kHeld: break;
    // With nothing remembered there is no checksum to compare with, so this counts as a failure
    // just like a differing one.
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

// The page as the unit sent it, or nothing: positions no reply byte reached are not data. The
// dump window is driven as the operator would: it opens on the buffer's first page, then the
// address is set (after choosing the device as the source).
StepResult RunDump(Session& s, const Args& a) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  // The outcome starts as the refusal check's status. If that is not kOk the window is never
  // opened, and the switch below words the refusal as it words a failed read.
  DumpPageOutcome dump{DumpRefusal(s.console)};
  std::vector<std::string> lines;
  if (dump.Ok()) {
    DumpDataModel model(s.console);
    model.Open();
    // a[0] names the source and a[1] the address, so both must be present; anything but "device"
    // reads the buffer.
    if (a[0] == "device") {
      model.ChooseSource(DumpSource::kDevice, a[1]);
    } else {
      model.Set(a[1]);
    }
    // The outcome and the lines are taken out here because the model ends with this block. The
    // lines are built even after a failed read, but only the kOk path below hands them on.
    dump = model.LastRead();
    lines = DumpLines(model.Grid());
  }
  const DumpPage& page = dump.data;
  // Named from the page that was read, not from the arguments: a buffer page with base 0x1200
  // gives "DUMPBUFFER for the page at 00001200".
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

StepResult RunOperationStep(Session& s, Operation operation) {
  // Without a runner the step fails and names the operation; passing over it would let a job look
  // complete with the operation never run. Otherwise the runner's result is returned unchanged.
  if (!s.operations) {
    return Failed("this front end does not run " + std::string(OperationName(operation)));
  }
  return s.operations->Run(s, operation);
}

}  // namespace ordevan::job
