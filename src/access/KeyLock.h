#pragma once
// The unit's key lock: the check box of the form shows it, the Key Lock dialog switches it
// with the unit's password, and while it is on the key-lock guard refuses the commands that
// would change the unit's device, data or options or read its buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

// KEYLOCK request payload (after the keyword); no sum follows.
namespace keylock {
inline constexpr std::size_t kRequestedState = 0;  // 1 lock, 0 unlock
inline constexpr std::size_t kPasswordLength = 1;  // then the password
inline constexpr std::size_t kReplyStatus = 0;     // 'Z' when done
inline constexpr std::size_t kReplyState = 1;      // the unit's state afterwards, nonzero locked
inline constexpr std::size_t kReplyLength = 2;
}  // namespace keylock

// Dialog resource and control ids of Key Lock.
namespace key_lock_dlg {
inline constexpr int kResource = 170;
inline constexpr int kPassword = 1000;
inline constexpr int kLock = 1149;
inline constexpr int kExit = 2;
}  // namespace key_lock_dlg

// The button offers the change away from the unit's state: "Unlock" while it is locked.
std::string KeyLockCaption(uint8_t lockState);

// Key Lock (the check box 1210, connected or not) with the password as typed: KEYLOCK asking
// for the state away from `lockState`, the unit's state as the console knows it. kOk when the
// unit did it: `lockState` and the unit's state are then what it reports (the dialog closes).
// kTooLong, kRefused or a wire status otherwise, each told to the operator. The text is wiped.
HandlerOutcome<> SwitchKeyLock(Console& console, uint8_t& lockState, std::string& password);

}  // namespace ordevan
