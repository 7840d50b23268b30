#pragma once
// The device list file: the five devices chosen last, newest first, as 10-byte records in the
// program directory. The device selector shows what LoadDeviceList returns.
//
// Record: "CL", manufacturer index, core index, product index (each 16-bit big-endian), 0x00,
// 0x0A. No header; a record that is short or lacks "CL" ends the list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue/Catalogue.h"

namespace ordevan {

inline constexpr std::string_view kDeviceListFileName = "ListDevCombo.cvx";
inline constexpr std::size_t kDeviceListRecordSize = 10;
inline constexpr std::size_t kDeviceListCapacity = 5;

namespace devlist {
inline constexpr std::size_t kTag = 0;  // "CL"
inline constexpr std::size_t kManufacturer = 2;
inline constexpr std::size_t kCore = 4;
inline constexpr std::size_t kProduct = 6;
inline constexpr std::size_t kPad = 8;  // 0x00
inline constexpr std::size_t kEnd = 9;  // 0x0A
inline constexpr uint8_t kTagBytes[2] = {'C', 'L'};
inline constexpr uint8_t kPadByte = 0x00;
inline constexpr uint8_t kEndByte = 0x0A;
}  // namespace devlist

// The three catalogue indexes of one chosen device.
struct DeviceChoice {
  uint16_t manufacturer = 0;
  uint16_t core = 0;
  uint16_t product = 0;
  bool operator==(const DeviceChoice&) const = default;
};

// Records from the start of `bytes`, at most `maxRecords`, up to the first that is short or
// does not begin with "CL". Indexes are not checked against the catalogue here.
std::vector<DeviceChoice> ParseDeviceListRecords(std::span<const uint8_t> bytes,
                                                 std::size_t maxRecords);

// The file's bytes for these records, in order (bytes 8 and 9 always 0x00, 0x0A).
std::vector<uint8_t> SerializeDeviceList(std::span<const DeviceChoice> choices);

// A new choice goes first; the older ones follow in their order and the list keeps the five
// newest. Duplicates are kept: the same device chosen twice is listed twice.
std::vector<DeviceChoice> PushDeviceChoice(std::span<const DeviceChoice> older,
                                           DeviceChoice newest);

// Entries for records, in order, up to the first that names no catalogue device; at most five.
std::vector<DeviceListEntry> EntriesForChoices(std::span<const DeviceChoice> choices);

// The catalogue device a product list shows as `name` (trailing blanks ignored), as the
// operator would pick it; nothing when no device has that name.
std::optional<DeviceChoice> ChoiceByDisplayName(std::string_view name);
// Every device's shown name, in catalogue order.
std::vector<std::string> DisplayNames();

std::filesystem::path DeviceListPath(const std::filesystem::path& programDir);

// Puts the choice first in the file, keeping up to four readable old records (a record with
// indexes outside the catalogue is kept; loading stops at it). The file is replaced atomically:
// on any failure the old file is left as it was. False when the choice names no catalogue device
// or the file could not be written; `error`, when given, then says why.
bool SaveDeviceList(const std::filesystem::path& programDir, DeviceChoice choice,
                    std::error_code* error = nullptr);

// Writes exactly these records (at most five are written), atomically.
bool WriteDeviceList(const std::filesystem::path& programDir,
                     std::span<const DeviceChoice> choices, std::error_code* error = nullptr);

// The entries for the device selector: empty when the file is missing or unreadable; otherwise
// the valid records before the first bad one, at most five. Reads at most 50 bytes.
std::vector<DeviceListEntry> LoadDeviceList(const std::filesystem::path& programDir);

}  // namespace ordevan
