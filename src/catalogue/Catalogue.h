#pragma once
// The built-in device catalogue: manufacturer -> core -> product, the three indexes that name a
// device everywhere in the console, the texts the device lists show, and the two voltage lists.
// The catalogue is constant; nothing edits it at run time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/FrameState.h"

namespace ordevan {

// The manufacturer and core texts are compared exactly, blanks included.
inline constexpr std::string_view kSamsungText = "  Samsung    ";
inline constexpr std::string_view kFujitsuText = "  Fujitsu    ";
inline constexpr std::string_view kFm3CoreText = "FM3 Family  ";

inline constexpr uint16_t kManufacturerCodeNone = 0;
inline constexpr uint16_t kManufacturerCodeSamsung = 1;
inline constexpr uint16_t kManufacturerCodeFujitsu = 2;

// Record lengths of the two record layouts.
inline constexpr std::size_t kSamsungRecordLength = 57;
inline constexpr std::size_t kFujitsuRecordLength = 46;

struct CatalogueCore {
  std::string_view text;                      // 12 characters, blank-padded
  std::span<const std::string_view> records;  // in product-index order
};

struct CatalogueManufacturer {
  std::string_view text;  // 13 characters: two blanks, the name, four blanks
  uint16_t code;          // descriptor bytes 0-1
  std::size_t recordLength;
  std::size_t displayNameLength;  // how much of a record the device lists show
  std::span<const CatalogueCore> cores;
};

// Both manufacturers are offered, so the Select Device dialog lists two.
std::span<const CatalogueManufacturer> Manufacturers();

// Table lookups; nullopt when an index lies outside its table.
std::optional<std::string_view> ManufacturerText(int manufacturer);
std::optional<std::string_view> CoreText(int manufacturer, int core);
std::optional<std::string_view> DeviceRecord(int manufacturer, int core, int product);
int ManufacturerCount();
int CoreCount(int manufacturer);               // 0 for an unknown manufacturer
int ProductCount(int manufacturer, int core);  // 0 for an unknown core

// The entry for a catalogue device, or nullopt when (m, c, p) names none.
std::optional<DeviceListEntry> CatalogueEntry(int manufacturer, int core, int product);

// The name a list shows for a record: 7 characters for the first manufacturer, 16 for the
// second (its names are longer and keep their blanks). A record of an unknown manufacturer text
// is shown like the first manufacturer's.
std::string_view DisplayName(int manufacturer, std::string_view record);
std::string_view DisplayName(const DeviceListEntry& entry);
// The display name without the blanks that pad its record: as a job or an operator names it.
std::string_view NameWithoutPadding(const DeviceListEntry& entry);

// Text of a device selector item: manufacturer, five blanks, core, five blanks, display name.
std::string DeviceItemText(const DeviceListEntry& entry);

// Voltage lists of the selector toolbar, whose indexes console/FrameState.h names. VDD: "3.3V",
// "5.0V". VPP: one entry per 0.1 V from 3.3 V to 12.5 V, so index i is (i + 33) tenths of a volt.
std::span<const std::string_view> VddList();
std::span<const std::string> VppList();

// 33 selects "3.3V"; any other value "5.0V".
int VddIndexForValue(int tenths);
// value - 33, or -1 (no entry) when the value lies outside the list.
int VppIndexForValue(int tenths);
// The entry that reads `volts` ("3.3", "12.5") with its "V"; -1 when none does.
int VddIndexOfText(std::string_view volts);
int VppIndexOfText(std::string_view volts);

}  // namespace ordevan
