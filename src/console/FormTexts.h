#pragma once
// The main form's texts: the operator log, what the operator types into the two address boxes,
// and the rendering of the unit's state (console/UnitState.h) the other boxes show. The window
// copies them into its widgets and takes the typed ones back; headless, they are what the
// operator would have seen.
#include <array>
#include <string>

#include "console/SocketMask.h"

namespace ordevan {

// Control ids of the form's two address boxes: the key filter tells them apart, the window
// names them so.
namespace form_control {
inline constexpr int kStartAddress = 1010;
inline constexpr int kEndAddress = 1011;
}  // namespace form_control

// One text per socket, socket 1 first.
using SocketTexts = std::array<std::string, kSocketCount>;

// The Data Information texts: Start Address (edit 1010), End Address (1011), Checksum (1012).
struct DataInformationTexts {
  std::string startAddress;
  std::string endAddress;
  std::string checksum;
};

struct FormTexts {
  std::string logText;

  // Data Information: Start Address, End Address, Checksum
  DataInformationTexts dataInfo;

  // Program Count
  std::string successCountText;
  std::string failCountText;

  // Ordevan Setting Information, as the last GETINFO reported it
  std::string settingDevice;
  std::string settingStart;
  std::string settingEnd;
  std::string settingChecksum;
  std::string settingVdd;
  std::string settingVpp;

  SocketTexts socketTexts;
};

}  // namespace ordevan
