#pragma once
// Finding the unit behind one of the port names, GETINFO, and which program options the form
// offers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/HandlerOutcome.h"
#include "link/Codecs.h"

namespace ordevan {

class Console;

inline constexpr uint16_t kExpectedFirmwareVersion = 0x0122;
inline constexpr uint32_t kBaudRate = 115200;


struct ConnectData {
  // The port that answered; for kPortBusy and kPortDenied the port named.
  std::string port;
  uint16_t firmwareVersion = 0;  // as the unit reported it
  // When the unit reported no FPGA code: how its download went.
  std::optional<HandlerOutcome<>> fpga;
  // When the unit had other firmware: how the upgrade went.
  std::optional<HandlerOutcome<>> upgrade;
};
// kOk, kAlreadyConnected, kBusy, kNoUnit, kPortBusy, kPortDenied, kFirmwareUpgraded,
// kUpgradeFailed, or kNeedsMaintenance when the maintenance policy kept the connect from
// installing what the unit needs (it is disconnected again, nothing sent that changes it).
using ConnectOutcome = HandlerOutcome<ConnectData>;

ConnectOutcome OnUsbConnect(Console& console);
void OnUsbDisconnect(Console& console);
// A port whose line hung up counts as disconnected: when idle, disconnects as USB Disconnect
// does and returns true.
bool DisconnectIfHungUp(Console& console);
// GETINFO into the form: kOk, a wire status, or kBadReply when the reply is not the unit's.
HandlerOutcome<> ReadUnitInfo(Console& console);
void EnableProgramOptions(Console& console);

// "%01d.%01d" below 10 V, "%02d.%01d" from 10 V on; signed, truncated toward zero.
std::string VoltageText(int8_t tenths);

}  // namespace ordevan
