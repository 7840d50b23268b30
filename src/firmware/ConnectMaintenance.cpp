// USB Connect with maintenance: the session finds the unit, and what it lacks (FPGA code, the
// firmware this console speaks) is installed here, as far as the maintenance policy allows.
#include <string>

#include "console/Console.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"

namespace ordevan {
namespace {

std::string VersionOf(uint16_t version) {
  return FormatText("%x.%02x", unsigned(version >> 8), unsigned(version & 0xFF));
}

// What the unit that answered needs before the console can work with it, in words; empty when
// nothing.
std::string MaintenanceNeeded(const UnitInfo& unit) {
  std::string needs;
  if (unit.fpgaPresent == 0) needs = "it has no FPGA code";
  if (unit.firmwareVersion != kExpectedFirmwareVersion) {
    needs += std::string(needs.empty() ? "" : ", and ") + "its firmware is " +
             VersionOf(unit.firmwareVersion) + " where this console speaks " +
             VersionOf(kExpectedFirmwareVersion);
  }
  return needs;
}

// The connect installs FPGA code and upgrades firmware on its own only where the policy lets it.
bool MaintenanceAllowed(Console& console, const std::string& port) {
  const std::string needs = MaintenanceNeeded(console.Unit().reported);
  if (needs.empty()) return true;
  switch (console.Options().maintenance) {
    case MaintenancePolicy::kAuto: return true;
    case MaintenancePolicy::kAsk:
      if (console.Ui().ConfirmMaintenance("The unit on " + port + " needs maintenance: " + needs +
                                          ". Install what the console carries now?")) {
        return true;
      }
      break;
    case MaintenancePolicy::kNever: break;
  }
  console.MessageBox("The unit on " + port + " needs maintenance: " + needs +
                         ".\r\nNothing was sent to it. Allow the maintenance (maintenance auto or "
                         "ask) and connect again.",
                     MessageKind::Warning);
  return false;
}

}  // namespace

ConnectOutcome OnUsbConnect(Console& console) {
  const HandlerOutcome<std::string> found = ScanForUnit(console);
  ConnectOutcome outcome{found.status};
  outcome.data.port = found.data;
  if (!found.Ok()) return outcome;

  const UnitInfo& unit = console.Unit().reported;
  const std::string& port = found.data;
  outcome.data.firmwareVersion = unit.firmwareVersion;
  if (!MaintenanceAllowed(console, port)) {
    if (unit.firmwareVersion != kExpectedFirmwareVersion) console.Log(LogLine::kVersionError);
    OnUsbDisconnect(console);
    outcome.status = HandlerStatus::kNeedsMaintenance;
    return outcome;
  }
  if (unit.fpgaPresent == 0) outcome.data.fpga = DownloadFpgaCode(console);
  if (unit.firmwareVersion != kExpectedFirmwareVersion) {
    console.Log(LogLine::kVersionError);
    outcome.data.upgrade = UpgradeFirmware(console);
    outcome.status = outcome.data.upgrade->status == HandlerStatus::kOk
                         ? HandlerStatus::kFirmwareUpgraded
                         : HandlerStatus::kUpgradeFailed;
    return outcome;
  }
  FinishConnect(console, port);
  return outcome;
}

}  // namespace ordevan
