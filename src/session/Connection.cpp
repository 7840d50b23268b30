/*
 * Finds the unit by opening the configured ports in turn and asking each for GETINFO, and takes
 * the connection down again. ScanForUnit keeps the first port whose reply ReadUnitInfo can decode,
 * and that reply fills both the stored unit state and the form. FinishConnect logs and enables
 * options from this stored report, so it has to follow a successful read. Scanning and
 * disconnecting both hold back while the unit state is not idle.
 */
#include "session/Connection.h"

#include "console/Console.h"
#include "link/Exchange.h"
#include "link/Packet.h"
#include "session/PortAccess.h"

namespace ordevan {

// Integer division splits the tenths into volts and one decimal: 33 gives 3 and 3, so "3.3"; 125
// gives 12 and 5, so "12.5".
std::string VoltageText(int8_t tenths) {
  const int q = tenths / 10;
  const int r = tenths % 10;
  return FormatText(q < 10 ? "%01d.%01d" : "%02d.%01d", q, r);
}

// A failed exchange or a reply that does not decode returns before the unit state is written, so
// the previous report and counters stay as they were.
HandlerOutcome<> ReadUnitInfo(Console& console) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  uint8_t reply[kPacketSize];
  const WireReply got = Exchange(console.Port(), cmd::kGetInfo, {}, reply);

  console.TakeFormValues();
  if (!got.Whole()) return {StatusOf(got.status)};
  const std::optional<GetInfoReply> info = DecodeGetInfo(reply);
  if (!info) return {HandlerStatus::kBadReply};

  const UnitInfo& unit = state.reported = info->unit;
  state.successCounter = info->successCounter;
  state.failCounter = info->failCounter;

  form.settingStart = FormatText("%08X", unit.dataStart);
  form.settingEnd = FormatText("%08X", unit.dataEnd);
  form.settingChecksum = FormatText("%04X", unit.dataChecksum);
  form.settingVdd = FormatText("%01d.%01d", unit.vdd / 10, unit.vdd % 10);
  form.settingVpp = VoltageText(unit.vpp);
  form.settingDevice = unit.partName;
  form.successCountText = FormatText("%06u", state.successCounter);
  form.failCountText = FormatText("%06u", state.failCounter);

  state.keyLock = info->keyLock;
  // Bit n of the option byte becomes options[n], replacing whatever the form held: 0x0A sets
  // options 1 and 3 and clears the others.
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    state.options[bit] = (unit.optionBits >> bit) & 1;
  }
  console.ShowFormValues();
  return {HandlerStatus::kOk};
}

namespace {

// The most common reason a new user's scan finds nothing: the port's group is not theirs.
std::string PermissionHelp(const std::string& port) { return PortPermissionHelp(port); }

std::string BusyHelp(const std::string& port) {
  return "The port " + port + " is in use by another program (or another console).\r\n" +
         "Close that program and connect again.";
}

}  // namespace

HandlerOutcome<std::string> ScanForUnit(Console& console) {
  UnitState& state = console.Unit();
  if (!state.idle) return {HandlerStatus::kBusy};
  // A unit that dropped off the line is looked for again.
  DisconnectIfHungUp(console);
  // Already connected: the port is in use and cannot be opened again, so the command waits
  // for USB Disconnect instead of scanning.
  if (state.connected) return {HandlerStatus::kAlreadyConnected};

  CCommPort& port = console.Port();
  // The first port refused for each reason is remembered, and reported only if no later port
  // answers.
  std::string deniedPort, busyPort;
  for (const std::string& name : console.Options().ports) {
    if (!port.Open(name, kBaudRate, 8, CCommPort::kOneStopBit, CCommPort::kNoParity)) {
      if (deniedPort.empty() && port.LastOpenDeniedPermission()) deniedPort = name;
      if (busyPort.empty() && port.LastOpenBusy()) busyPort = name;
      console.GetClock().SleepMs(10);
      continue;
    }
    // A port that opens may belong to some other device; a decodable GETINFO reply is what marks
    // it as the unit's. Otherwise it is closed, because the same port object has to open the next
    // name.
    if (!ReadUnitInfo(console).Ok()) {
      port.Close();
      continue;
    }
    state.connected = 1;
    console.Log(LogLine::kConnected);
    return {HandlerStatus::kOk, name};
  }
  console.Log(LogLine::kConnectionError);
  port.Close();
  state.connected = 0;
  // Both help boxes can appear after one scan, but the outcome names a single port, and the busy
  // one takes precedence.
  if (!busyPort.empty()) console.MessageBox(BusyHelp(busyPort), MessageKind::Warning);
  if (!deniedPort.empty()) console.MessageBox(PermissionHelp(deniedPort), MessageKind::Warning);
  if (!busyPort.empty()) return {HandlerStatus::kPortBusy, busyPort};
  if (!deniedPort.empty()) return {HandlerStatus::kPortDenied, deniedPort};
  return {HandlerStatus::kNoUnit};
}

void FinishConnect(Console& console, const std::string& port) {
  console.AppendLog(console.View().FirmwareVersionLine(console.Unit().reported.firmwareVersion));
  EnableProgramOptions(console);
  console.SetConnectionPane(port);
}

// Returns untouched while an operation is running. The flag and the pane are reset even if the
// port was no longer running; only the close and its log line depend on that.
void OnUsbDisconnect(Console& console) {
  UnitState& state = console.Unit();
  if (!state.idle) return;
  CCommPort& port = console.Port();
  Drain(port);
  if (port.IsRunning()) {
    port.Close();
    console.Log(LogLine::kDisconnected);
  }
  state.idle = 1;
  state.connected = 0;
  console.SetConnectionPane(std::string(kDisconnectedPane));
}

// Idle is tested first, so true also means that OnUsbDisconnect got past its own idle check.
bool DisconnectIfHungUp(Console& console) {
  if (!console.Unit().idle || !console.Port().HungUp()) return false;
  OnUsbDisconnect(console);
  return true;
}

// Combines the device type selected in the frame with the one the unit reported, so the result is
// out of date once either changes.
void EnableProgramOptions(Console& console) {
  UnitState& state = console.Unit();
  const uint8_t deviceType = console.Frame().currentDeviceType;
  const uint8_t unitType = state.reported.deviceType;
  state.optionEnabled[option_bit::kAutoChipErase] = deviceType != 0;
  state.optionEnabled[option_bit::kAutoVerification] = true;
  state.optionEnabled[option_bit::kAutoBlankChecking] = true;
  state.optionEnabled[option_bit::kAutoReadProtection] = true;
  state.optionEnabled[option_bit::kAutoJtagProtection] = unitType == 3 || unitType == 4 || unitType == 5;
  // The smart option needs a selected device and a zero deviceOptionFlag. A nonzero flag also
  // clears the stored option, so it does not stay set while it cannot be changed.
  state.optionEnabled[option_bit::kSmartOption] = state.deviceOptionFlag == 0 && deviceType != 0;
  if (state.deviceOptionFlag != 0) state.options[option_bit::kSmartOption] = 0;
}

}  // namespace ordevan
