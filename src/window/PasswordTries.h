#pragma once
// While production mode holds, the unit's password is what unlocks it: a guess is allowed only
// so often. After kAllowed passwords the unit refused, none goes to it for kLockout, whichever
// dialog it was typed into; the time is the console's clock. Toolkit-free.
#include <chrono>
#include <string>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "link/Clock.h"

namespace ordevan::ui {

class PasswordTries {
 public:
  static constexpr int kAllowed = 5;
  static constexpr std::chrono::seconds kLockout{60};

  explicit PasswordTries(Clock& clock) : clock_(clock) {}

  // How long no password may go to the unit yet, in whole seconds rounded up; zero when one may.
  std::chrono::seconds Refusing();
  // The unit's verdict on a password it was sent: a refusal counts one wrong try, an acceptance
  // starts afresh; a password it never judged (no reply) counts nothing.
  void Judged(HandlerStatus status);
  // Wrong passwords still allowed before the lockout.
  int Left();

 private:
  void Expire();

  Clock& clock_;
  int left_ = kAllowed;
  bool lockedOut_ = false;
  Clock::TimePoint until_{};
};

// "4 tries left", "1 try left".
std::string TriesLeftText(int left);
// "no password goes to the unit for another 42 s: 5 wrong passwords were typed".
std::string LockoutText(std::chrono::seconds remaining);
// The status bar's line where the window shows "Error : Password!": why, and what to do. With
// the tries left while production mode holds (`tries`), else without.
std::string PasswordRefusedLine(Operation operation, HandlerStatus status, PasswordTries* tries);

}  // namespace ordevan::ui
