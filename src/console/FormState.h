#pragma once
// The main form's working state and the main frame's state as plain data. The window copies
// them into its widgets and back; headless, the structs are the truth.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "console/SocketMask.h"
#include "imagefiles/ImageFileSink.h"
#include "link/Codecs.h"
#include "session/OptionBits.h"

namespace ordevan {


// Control ids of the form's two address boxes: the key filter tells them apart, the window
// names them so.
namespace form_control {
inline constexpr int kStartAddress = 1010;
inline constexpr int kEndAddress = 1011;
}  // namespace form_control

// One text per socket, socket 1 first.
using SocketTexts = std::array<std::string, kSocketCount>;

struct FormState {
  std::string logText;

  // Data Information: Start Address, End Address, Checksum
  DataInformationTexts dataInfo;

  // Program Count
  std::string successCountText;
  std::string failCountText;

  // Ordevan Setting Information
  std::string settingDevice;
  std::string settingStart;
  std::string settingEnd;
  std::string settingChecksum;
  std::string settingVdd;
  std::string settingVpp;

  SocketTexts socketTexts;

  std::array<int, option_bit::kCount> options{};  // 0 or 1 each
  // Which program option check boxes accept clicks (the hidden Auto Hard Lock never does).
  std::array<bool, option_bit::kCount> optionEnabled{true, true, true, true, true, false, true};

  int keyLock = 0;
  int connected = 0;
  uint8_t idle = 0;

  UnitInfo unit;
  uint32_t successCounter = 0;
  uint32_t failCounter = 0;

  // Source and image file, data range, file checksum and its range.
  ImageState image;

  uint8_t deviceOptionFlag = 0;  // the selected device's option flag
};

// The connection pane while no unit is connected; otherwise it names the port.
inline constexpr std::string_view kDisconnectedPane = "Disconnected";

struct FrameState {
  // Device selector: item k shows deviceList[k].
  std::vector<DeviceListEntry> deviceList;  // at most five
  int deviceSelection = -1;
  int vddSelection = -1;
  int vppSelection = -1;
  uint8_t currentDeviceType = 1;
  std::string programDirectory;  // ends with its separator
  std::string connectionPane{kDisconnectedPane};
};

}  // namespace ordevan
