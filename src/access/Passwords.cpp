#include "access/Passwords.h"

#include <array>

#include "access/Secret.h"
#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

constexpr uint8_t kAccepted = 'Z';

}  // namespace

HandlerOutcome<> ChangePassword(Console& console, std::string& current, std::string& next) {
  const SecretGuard wipe{&current, &next};
  const UnitState& state = console.Unit();
  if (!state.connected) return {HandlerStatus::kNotConnected};
  if (!state.idle) return {HandlerStatus::kBusy};
  // Longer texts than the boxes hold never reach the unit: it could not have set such a password.
  if (current.size() > kPasswordBoxLength || next.size() > kPasswordBoxLength) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kTooLong};
  }
  UpperCaseLetters(current);
  UpperCaseLetters(next);

  // After the keyword: a, the current password, b, the new password; the sum follows them.
  std::array<uint8_t, kMaxPayload> payload{};
  std::size_t at = PutPassword(payload, 0, current);
  at = PutPassword(payload, at, next);
  std::array<uint8_t, 1> reply{};
  const WireReply got =
      ExchangeSecretPacket(console, cmd::kSetPw, std::span(payload).first(at), reply);
  if (!got.Whole() || reply[0] != kAccepted) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {got.Whole() ? HandlerStatus::kRefused : StatusOf(got.status)};
  }
  console.Tell(Notice::kPasswordChanged, MessageKind::Information);
  return {HandlerStatus::kOk};
}

HandlerOutcome<> CheckPassword(Console& console, std::string& password) {
  const SecretGuard wipe{&password};
  if (password.size() > kCheckPasswordLength) return {HandlerStatus::kTooLong};
  // As typed: this box has no capitals of its own.
  std::array<uint8_t, kMaxPayload> payload{};
  const std::size_t at = PutPassword(payload, 0, password);
  WipeSecret(password);
  std::array<uint8_t, 1> reply{};
  const WireReply got =
      ExchangeSecretPacket(console, cmd::kCheckPw, std::span(payload).first(at), reply);
  if (!got.Whole()) return {StatusOf(got.status)};
  return {reply[0] == kAccepted ? HandlerStatus::kOk : HandlerStatus::kRefused};
}

}  // namespace ordevan
