/*
 * Gates commands on the console's copy of the lock state, without asking the unit.
 */
#include "access/KeyLockGuard.h"

#include "console/Console.h"

namespace ordevan {

bool KeyLockRefuses(Console& console) {
  if (!console.Unit().keyLock) return false;
  console.Tell(Notice::kKeyLocked, MessageKind::Plain);
  return true;
}

}  // namespace ordevan
