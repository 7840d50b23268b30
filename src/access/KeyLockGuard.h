#pragma once
// Commands that would change the unit's device, data or options, or read its buffer, are
// refused while the key lock is on.
namespace ordevan {

class Console;

inline constexpr const char* kKeyLockedMessage =
    "Key Locked!!\r\nIf you use this function, you must disable 'Key Lock'.";

// True, after telling the operator, when the key lock refuses the command.
bool KeyLockRefuses(Console& console);

}  // namespace ordevan
