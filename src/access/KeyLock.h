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

// A click on the check box "Key Lock" (1210), connected or not. The box has already changed
// its mark; when the dialog closes the box shows the unit's state as the dialog left it.
// The outcome of the last press (kCancelled when there was none) and the unit's state after it.
HandlerOutcome<uint8_t> OnKeyLockClicked(Console& console);
// One press of "Lock"/"Unlock": KEYLOCK with the password as typed. kOk when the unit did it;
// `lockState` is then the state it reports and the dialog closes. kTooLong, kRefused or a wire
// status otherwise. The text is wiped.
HandlerOutcome<> KeyLockPressed(Console& console, uint8_t& lockState, std::string& password);

}  // namespace ordevan
