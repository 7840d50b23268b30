/*
 * Keeps the console's success and fail counts, and the form's texts of them, in step with the
 * unit. ReadCounters fetches both counts and stores them only after the whole reply has decoded.
 * ClearCount sends the password and sets the same fields to zero itself, without reading the
 * counts back.
 */
#include "access/Counters.h"

#include <array>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

HandlerOutcome<Counters> ReadCounters(Console& console) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  uint8_t reply[kPacketSize];
  const WireReply got = Exchange(console.Port(), cmd::kGetCount, {}, reply);
  // Tested before the length, so a refusal of a single byte gives kRefused rather than a short
  // reply.
  if (got.got >= 1 && reply[getcount::kStatus] != getcount::kAccepted) {
    return {HandlerStatus::kRefused};
  }
  // A reply cut short would mix fresh count bytes with stale ones.
  if (!got.Whole()) return {StatusOf(got.status)};
  const std::optional<Counters> counts = DecodeGetCount(reply);
  if (!counts) return {HandlerStatus::kBadReply};

  state.successCounter = counts->success;
  state.failCounter = counts->fail;
  // Padded to six digits: 42 shows as "000042", while a count above 999999 shows in full.
  form.successCountText = FormatText("%06u", state.successCounter);
  form.failCountText = FormatText("%06u", state.failCounter);
  return {HandlerStatus::kOk, {state.successCounter, state.failCounter}};
}

HandlerOutcome<> ClearCount(Console& console, std::string& password) {
  // Covers the early returns too, so a password typed while disconnected or busy is also wiped.
  const SecretGuard wipe{&password};
  UnitState& state = console.Unit();
  if (!state.connected || !state.idle) {
    return {state.connected ? HandlerStatus::kBusy : HandlerStatus::kNotConnected};
  }
  if (password.size() > kPasswordBoxLength) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kTooLong};
  }
  UpperCaseLetters(password);
  std::array<uint8_t, kMaxPayload> payload{};
  const std::size_t at = PutPassword(payload, 0, password);
  // The payload now holds the password, so the typed text need not outlast the wait for the reply.
  WipeSecret(password);
  std::array<uint8_t, 1> reply{};
  const WireReply got =
      ExchangeSecretPacket(console, cmd::kClearCount, std::span(payload).first(at), reply);
  if (!got.Whole()) {
    console.Tell(Notice::kClearCountNoReply, MessageKind::Error);
    return {StatusOf(got.status)};
  }
  if (reply[0] == kClearCountWrongPassword) {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    return {HandlerStatus::kRefused};
  }
  // Any other byte: the unit cleared them.
  state.successCounter = 0;
  state.failCounter = 0;
  FormTexts& form = console.Form();
  form.successCountText = "000000";
  form.failCountText = "000000";
  console.Tell(Notice::kCounterCleared, MessageKind::Information);
  return {HandlerStatus::kOk};
}

}  // namespace ordevan
