#pragma once
// Firmware maintenance: the firmware upgrade and the FPGA code download with the images the
// console carries, the connect that installs them where the unit needs them, the socket
// identity and count readings, and the Enter-key filter of the main form that reaches them
// through keywords typed into the Start Address box.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

// The firmware this console speaks; a unit with other firmware is upgraded at connect.
inline constexpr uint16_t kExpectedFirmwareVersion = 0x0122;

inline constexpr std::string_view kUpgradeFileName = "New_app.bin";
inline constexpr std::string_view kFpgaFileName = "fa.bin";

// SOCKET ID / SOCKET CNT reply: one 8-byte field per socket, socket 1 first.
namespace socket_reply {
inline constexpr std::size_t kLength = 64;
inline constexpr std::size_t kFieldSize = 8;
inline constexpr std::size_t kCountSize = 4;  // most significant byte first; the rest unused
// Counts above this are shown as 0.
inline constexpr uint32_t kMaxShownCount = 100000;
}  // namespace socket_reply

struct ConnectData {
  // The port that answered; for kPortBusy and kPortDenied the port named.
  std::string port;
  uint16_t firmwareVersion = 0;  // as the unit reported it
  // When the unit reported no FPGA code: how its download went.
  std::optional<HandlerOutcome<>> fpga;
  // When the unit had other firmware: how the upgrade went.
  std::optional<HandlerOutcome<>> upgrade;
  // What the unit that answered needs before the console can work with it, in words ("it has
  // no FPGA code"); empty when nothing.
  std::string needs;
};
// kOk, kAlreadyConnected, kBusy, kNoUnit, kPortBusy, kPortDenied, kFirmwareUpgraded,
// kUpgradeFailed, or kNeedsMaintenance when the maintenance policy kept the connect from
// installing what the unit needs (it is disconnected again, nothing sent that changes it).
// kMaintenanceAsked under the "ask" policy: the unit stays connected and untouched until the
// front end has asked its operator and handed the answer to MaintainAtConnect.
using ConnectOutcome = HandlerOutcome<ConnectData>;

// USB Connect: the scan, then what the unit needs before the console can work with it, as the
// maintenance policy allows: the FPGA code where it has none, the firmware upgrade where its
// version is not this console's.
ConnectOutcome OnUsbConnect(Console& console);
// The rest of a connect that came back kMaintenanceAsked, with the operator's answer: yes
// installs what the unit needs, as "auto" does; no sends it nothing and disconnects, as
// "never" does. Any other outcome is returned as it is.
ConnectOutcome MaintainAtConnect(Console& console, const ConnectOutcome& asked, bool allowed);
// What the front end asks its operator about such a connect.
std::string MaintenanceQuestion(const ConnectData& connect);

// Writes the carried application image to the upgrade file, streams it to the unit and, when
// the unit took every block, waits out its installation, tells the operator to power-cycle it
// and disconnects. Every outcome is reported in the operator log, and returned.
HandlerOutcome<> UpgradeFirmware(Console& console);
// The same with a given image (the carried one in the program; tests pass their own).
HandlerOutcome<> UpgradeFirmwareImage(Console& console, std::span<const uint8_t> image);

// Writes the carried FPGA image to the FPGA file and sends it; a completed download stores the
// unit's final byte as the FPGA-present flag. Failures end silently (a file that cannot be
// written excepted: that one is shown in a message box). Ok only when the unit's final byte says
// it has FPGA code now.
HandlerOutcome<> DownloadFpgaCode(Console& console);
HandlerOutcome<> DownloadFpgaImage(Console& console, std::span<const uint8_t> image);

// Each socket's identity text and count into the socket-state panel; nothing while
// disconnected or busy. A reply cut short still fills the panel as far as it came; the outcome
// says so, with the texts shown.
HandlerOutcome<SocketTexts> ReadSocketIds(Console& console);
HandlerOutcome<SocketTexts> ReadSocketCounts(Console& console);


// One keyboard message of the main form, as the window hands it over before handling it.
struct FormKeyMessage {
  enum class Kind { KeyDown, KeyUp, Character };
  Kind kind = Kind::KeyDown;
  bool enter = false;    // the Enter (Return) key
  int focusControl = 0;  // id of the control holding the focus
};

// The maintenance keywords of the Start Address box, exactly as the box holds them. The
// upgrade's also turns Program into the firmware upgrade.
inline constexpr std::string_view kUpgradeKeyword = "WOLMK";
struct MaintenanceKeyword {
  std::string_view text;
  void (*function)(Console&);
};
inline constexpr MaintenanceKeyword kMaintenanceKeywords[] = {
    {kUpgradeKeyword, [](Console& c) { UpgradeFirmware(c); }},
    {"XQVJ", [](Console& c) { DownloadFpgaCode(c); }},
    {"JV", [](Console& c) { ReadSocketIds(c); }},
    {"WJQ", [](Console& c) { ReadSocketCounts(c); }},
};

// Enter in End Address recomputes the file checksum; Enter in Start Address starts the function
// of a maintenance keyword while connected, and otherwise recomputes the checksum too. True when
// the message is consumed; false sends it on to the form.
bool OnFormKeyDown(Console& console, const FormKeyMessage& message);

}  // namespace ordevan
