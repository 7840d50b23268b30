#include "access/Passwords.h"

#include <array>

#include "access/Secret.h"
#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

constexpr uint8_t kAccepted = 'Z';

// Wipes both texts on every way out of a press.
struct WipeOnExit {
  std::string& a;
  std::string& b;
  ~WipeOnExit() {
    WipeSecret(a);
    WipeSecret(b);
  }
};

}  // namespace

bool ChangePasswordPressed(Console& console, std::string& current, std::string& next) {
  const WipeOnExit wipe{current, next};
  const FormState& form = console.Form();
  if (!form.connected || !form.idle) return false;
  // Longer texts than the boxes hold never reach the unit: it could not have set such a password.
  if (current.size() > kPasswordBoxLength || next.size() > kPasswordBoxLength) {
    console.MessageBox(kPasswordErrorMessage, MessageKind::Error);
    return false;
  }
  UpperCaseLetters(current);
  UpperCaseLetters(next);

  // After the keyword: a, the current password, b, the new password; the sum follows them.
  std::array<uint8_t, kMaxPayload> payload{};
  std::size_t at = PutPassword(payload, 0, current);
  at = PutPassword(payload, at, next);
  std::array<uint8_t, 1> reply{};
  const int got = ExchangeSecretPacket(console, cmd::kSetPw, std::span(payload).first(at), reply);
  if (got < 1 || reply[0] != kAccepted) {
    console.MessageBox(kPasswordErrorMessage, MessageKind::Error);
    return false;
  }
  console.MessageBox(kPasswordChangedMessage, MessageKind::Information);
  return true;
}

void OnPasswordChange(Console& console) {
  console.Ui().RunPasswordChangeDialog([&console](std::string& current, std::string& next) {
    return ChangePasswordPressed(console, current, next);
  });
}

bool CheckPasswordPressed(Console& console, std::string& password) {
  if (password.size() > kCheckPasswordLength) {
    WipeSecret(password);
    return false;
  }
  // As typed: this box has no capitals of its own.
  std::array<uint8_t, kMaxPayload> payload{};
  const std::size_t at = PutPassword(payload, 0, password);
  WipeSecret(password);
  std::array<uint8_t, 1> reply{};
  const int got = ExchangeSecretPacket(console, cmd::kCheckPw, std::span(payload).first(at), reply);
  return got >= 1 && reply[0] == kAccepted;
}

bool CheckPassword(Console& console) {
  return console.Ui().RunCheckPasswordDialog(
      [&console](std::string& password) { return CheckPasswordPressed(console, password); });
}

}  // namespace ordevan
