#pragma once
// Commands that would change the unit's device, data or options, or read its buffer, are
// refused while the key lock is on.
namespace ordevan {

class Console;

// True, after telling the operator, when the key lock refuses the command.
bool KeyLockRefuses(Console& console);

}  // namespace ordevan
