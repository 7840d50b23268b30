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

// What the unit needs, installed, or refused with nothing sent to it.
ConnectOutcome Maintain(Console& console, ConnectOutcome outcome, bool allowed) {
  const UnitInfo& unit = console.Unit().reported;
  if (!allowed) {
    console.MessageBox("The unit on " + outcome.data.port + " needs maintenance: " +
                           outcome.data.needs +
                           ".\r\nNothing was sent to it. Allow the maintenance (maintenance auto "
                           "or ask) and connect again.",
                       MessageKind::Warning);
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
  FinishConnect(console, outcome.data.port);
  outcome.status = HandlerStatus::kOk;
  return outcome;
}

}  // namespace

ConnectOutcome OnUsbConnect(Console& console) {
  const HandlerOutcome<std::string> found = ScanForUnit(console);
  ConnectOutcome outcome{found.status};
  outcome.data.port = found.data;
  if (!found.Ok()) return outcome;

  const UnitInfo& unit = console.Unit().reported;
  outcome.data.firmwareVersion = unit.firmwareVersion;
  outcome.data.needs = MaintenanceNeeded(unit);
  if (outcome.data.needs.empty()) return Maintain(console, outcome, true);
  // The connect installs FPGA code and upgrades firmware on its own only where the policy lets
  // it; "ask" leaves the unit connected, untouched, until the front end has the answer.
  switch (console.Options().maintenance) {
    case MaintenancePolicy::kAuto: return Maintain(console, outcome, true);
    case MaintenancePolicy::kAsk: outcome.status = HandlerStatus::kMaintenanceAsked; return outcome;
    case MaintenancePolicy::kNever: break;
  }
  return Maintain(console, outcome, false);
}

ConnectOutcome MaintainAtConnect(Console& console, const ConnectOutcome& asked, bool allowed) {
  if (asked.status != HandlerStatus::kMaintenanceAsked) return asked;
  return Maintain(console, asked, allowed);
}

std::string MaintenanceQuestion(const ConnectData& connect) {
  return "The unit on " + connect.port + " needs maintenance: " + connect.needs +
         ". Install what the console carries now?";
}

}  // namespace ordevan
