#include "access/KeyLock.h"

#include <array>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {

std::string KeyLockCaption(uint8_t lockState) { return lockState != 0 ? "Unlock" : "Lock"; }

HandlerOutcome<> KeyLockPressed(Console& console, uint8_t& lockState, std::string& password) {
  if (password.size() > kPasswordBoxLength) {
    WipeSecret(password);
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kTooLong};
  }
  std::array<uint8_t, kMaxPayload> payload{};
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
  lockState = reply[keylock::kReplyState];
  console.Unit().keyLock = lockState;
  return {HandlerStatus::kOk};
}

HandlerOutcome<uint8_t> OnKeyLockClicked(Console& console) {
  UnitState& state = console.Unit();
  console.TakeFormValues();
  // The box now holds the state asked for; the unit is in the other one.
  uint8_t lockState = uint8_t(state.keyLock ^ 1);
  HandlerOutcome<> last{HandlerStatus::kCancelled};
  console.Ui().RunKeyLockDialog([&lockState] { return KeyLockCaption(lockState); },
                                [&](std::string& password) {
                                  last = KeyLockPressed(console, lockState, password);
                                  return last.Ok();
                                });
  // Leaving with "Exit" puts the box back to the unit's state; after a press that worked it
  // is the state the unit reported.
  state.keyLock = lockState;
  console.ShowFormValues();
  return {last.status, lockState};
}

}  // namespace ordevan
