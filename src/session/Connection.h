#pragma once
// Finding the unit behind one of the port names, GETINFO, and which program options the form
// offers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/HandlerOutcome.h"
#include "link/Codecs.h"

namespace ordevan {

class Console;

inline constexpr uint32_t kBaudRate = 115200;

// USB Connect up to the unit's answer: the ports scanned in turn until one answers GETINFO.
// kOk with the port that answered: the form shows what it reported, the connected flag is set
// and " * Ordevan is connected *" logged. Otherwise kBusy, kAlreadyConnected, or the connection
// error logged and kNoUnit, or kPortBusy or kPortDenied with the port named and its help shown.
// Installing what the unit lacks is left to the caller (OnUsbConnect).
HandlerOutcome<std::string> ScanForUnit(Console& console);
// The end of a connect to a unit that needs nothing installed: its firmware version logged,
// the program options enabled, the port shown in the connection pane.
void FinishConnect(Console& console, const std::string& port);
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
