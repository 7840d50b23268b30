#include "access/Counters.h"

#include <array>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {

bool ReadCounters(Console& console) {
  CCommPort& port = console.Port();
  FormState& form = console.Form();

  Drain(port);
  const Packet packet = BuildPacket(cmd::kGetCount);
  port.Write(packet.data(), int(packet.size()));
  uint8_t reply[64] = {};
  const int got = WaitReply(port, reply, int(sizeof reply), cmd::kGetCount.replyLength,
                            cmd::kGetCount.polls);
  if (reply[getcount::kStatus] != 'Z') return false;
  // A reply cut short would mix fresh count bytes with stale ones.
  if (got < int(getcount::kReplyLength)) return false;

  form.successCounter = GetBe32(reply + getcount::kSuccessCounter);
  form.failCounter = GetBe32(reply + getcount::kFailCounter);
  form.successCountText = FormatText("%06u", form.successCounter);
  form.failCountText = FormatText("%06u", form.failCounter);
  return true;
}

bool ClearCountPressed(Console& console, std::string& password) {
  FormState& form = console.Form();
  if (!form.connected || !form.idle) {
    WipeSecret(password);
    return false;
  }
  if (password.size() > kPasswordBoxLength) {
    WipeSecret(password);
    console.MessageBox(kPasswordErrorMessage, MessageKind::Error);
    return false;
  }
  UpperCaseLetters(password);
  std::array<uint8_t, kMaxPayload> payload{};
  const std::size_t at = PutPassword(payload, 0, password);
  WipeSecret(password);
  std::array<uint8_t, 1> reply{};
  const int got =
      ExchangeSecretPacket(console, cmd::kClearCount, std::span(payload).first(at), reply);
  if (got < 1) {
    console.MessageBox(kClearCountNoReplyMessage, MessageKind::Error);
    return false;
  }
  if (reply[0] == kClearCountWrongPassword) {
    console.MessageBox(kPasswordErrorMessage, MessageKind::Error);
    return false;
  }
  form.successCounter = 0;
  form.failCounter = 0;
  form.successCountText = "000000";
  form.failCountText = "000000";
  console.MessageBox(kCounterClearedMessage, MessageKind::Information);
  return true;
}

void OnClearCount(Console& console) {
  console.Ui().RunClearCountDialog(
      [&console](std::string& password) { return ClearCountPressed(console, password); });
  console.ShowFormValues();
}

}  // namespace ordevan
