#pragma once
// The program options by their bit in the unit's option byte. The form's option arrays and the
// selection rules index the same way.
#include <cstddef>

namespace ordevan::option_bit {
inline constexpr std::size_t kAutoChipErase = 0;       // check box 1013
inline constexpr std::size_t kAutoVerification = 1;    // 1001
inline constexpr std::size_t kAutoBlankChecking = 2;   // 1002
inline constexpr std::size_t kAutoReadProtection = 3;  // 1003
inline constexpr std::size_t kAutoJtagProtection = 4;  // 1004
inline constexpr std::size_t kAutoHardLock = 5;        // 1005 (hidden)
inline constexpr std::size_t kSmartOption = 6;         // 1006
inline constexpr std::size_t kCount = 7;
}  // namespace ordevan::option_bit
