#pragma once
// SETINFO: the writer settings the unit keeps, sent as one complete record in which the group
// mask says what changes; every other group carries back what GETINFO last reported.
#include <cstddef>
#include <cstdint>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;
struct UnitInfo;

// Group mask bits.
namespace setinfo {
inline constexpr uint8_t kDataRange = 1;
inline constexpr uint8_t kDevice = 2;
inline constexpr uint8_t kVdd = 4;
inline constexpr uint8_t kVpp = 8;
inline constexpr uint8_t kOptions = 16;
inline constexpr uint8_t kAll = 31;
inline constexpr uint8_t kDeviceSelection = kDevice | kVdd | kVpp | kOptions;  // 30

// Record layout (numbers big-endian).
inline constexpr std::size_t kMask = 10;
inline constexpr std::size_t kZero = 11;
inline constexpr std::size_t kDataStart = 12;
inline constexpr std::size_t kDataEnd = 16;
inline constexpr std::size_t kChecksum = 20;  // 32 bits, upper half 0
inline constexpr std::size_t kDeviceType = 24;
inline constexpr std::size_t kVddValue = 25;
inline constexpr std::size_t kVppValue = 26;
inline constexpr std::size_t kCappedVpp = 27;
inline constexpr std::size_t kOptionBits = 28;
inline constexpr std::size_t kMemoryEnd = 29;
inline constexpr std::size_t kSecondAddress = 33;
inline constexpr std::size_t kManufacturerCode = 37;
inline constexpr std::size_t kPartName = 39;
inline constexpr std::size_t kPartNameLength = 16;
inline constexpr std::size_t kRecordEnd = 55;  // 55..63 stay zero
}  // namespace setinfo

// SETINFO with the groups of `mask`: kOk when the unit took the settings (any byte but zero),
// kRefused for a zero byte, a wire status when none came; the data is the reply byte.
HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask);

// SETINFO that puts back the unit's device, VDD, VPP and program options (group mask 30) as
// `held` has them (what GETINFO reported before the unit was lost); the data range and
// checksum stay as the unit reports them now. As SendWriterSettings otherwise.
HandlerOutcome<uint8_t> RestoreWriterSettings(Console& console, const UnitInfo& held);

// A click on one of the program option check boxes (it has already changed its own mark).
// kNotConnected (only the box changed back), kKeyLocked, or the SETINFO's outcome.
HandlerOutcome<> OnProgramOptionClicked(Console& console);
// A Program Option menu item; as the click.
HandlerOutcome<> OnToggleProgramOption(Console& console, std::size_t option);

struct MenuItemState {
  bool enabled;
  bool checked;
};
// Run whenever the Program Option menu is shown.
MenuItemState UpdateProgramOptionItem(Console& console, std::size_t option);

}  // namespace ordevan
