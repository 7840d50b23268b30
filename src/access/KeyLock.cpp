/*
 * Asks the unit to flip its key lock and takes over the state it reports. The request is one state
 * byte, then the password. UnitState's copy, which KeyLockRefuses reads, changes only after a
 * whole reply starting with 'Z', so a failed exchange leaves the old state standing.
 */
#include "access/KeyLock.h"

#include <array>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {

std::string KeyLockCaption(uint8_t lockState) { return lockState != 0 ? "Unlock" : "Lock"; }

HandlerOutcome<> SwitchKeyLock(Console& console, uint8_t& lockState, std::string& password) {
  const SecretGuard wipe{&password};
  if (password.size() > kPasswordBoxLength) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kTooLong};
  }
  std::array<uint8_t, kMaxPayload> payload{};
  // A state of 0 asks for 1; any nonzero state, such as 5, asks for 0.
  payload[keylock::kRequestedState] = lockState != 0 ? 0 : 1;
  const std::size_t at = PutPassword(payload, keylock::kPasswordLength, password);
  WipeSecret(password);
  std::array<uint8_t, keylock::kReplyLength> reply{};
  const WireReply got =
      ExchangeSecretPacket(console, cmd::kKeyLock, std::span(payload).first(at), reply);
  // A 'Z' without the state behind it says nothing of what the unit did.
  if (got.got >= 1 && reply[keylock::kReplyStatus] != 'Z') {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kRefused};
  }
  if (!got.Whole()) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {got.status == WireStatus::kShortReply ? HandlerStatus::kRefused
                                                  : StatusOf(got.status)};
  }
  // Takes the state reported, not the one requested, so both copies follow the unit.
  lockState = reply[keylock::kReplyState];
  console.Unit().keyLock = lockState;
  return {HandlerStatus::kOk};
}

}  // namespace ordevan
