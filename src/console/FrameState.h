#pragma once
// The main frame's state as plain data: the selector toolbar, the program directory and the
// connection pane. The window copies it into its widgets and back; headless, it is the truth.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan {

// One device selector item: three texts copied from the catalogue; an empty entry has three
// empty texts.
struct DeviceListEntry {
  std::string manufacturer;
  std::string core;
  std::string record;
  bool operator==(const DeviceListEntry&) const = default;
};

// What the voltage selectors' items stand for. VDD: 3.3 V, 5.0 V. VPP: one item per 0.1 V from
// 3.3 V to 12.5 V, so item i is (i + 33) tenths of a volt.
inline constexpr int kVddCount = 2;
inline constexpr int kVddIndex33 = 0;
inline constexpr int kVddIndex50 = 1;
inline constexpr int kVppCount = 93;
inline constexpr int kVppIndexOffset = 33;  // tenths of a volt at index 0
inline int VppValueOfIndex(int index) { return index + kVppIndexOffset; }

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
