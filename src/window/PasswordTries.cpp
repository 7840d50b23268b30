/*
 * Counts the passwords the unit refused, blocks further ones for a time and words that state for
 * the operator. No timer runs: Refusing, Judged and Left each call Expire first, so an ended
 * lockout is lifted at the next question. PasswordRefusedLine reads the count as it stands, so
 * Judged must have taken the verdict before the line is built.
 */
#include "window/PasswordTries.h"

#include "window/ResultPresentation.h"

namespace ordevan::ui {

void PasswordTries::Expire() {
  if (lockedOut_ && clock_.Now() >= until_) {
    lockedOut_ = false;
    left_ = kAllowed;
  }
}

std::chrono::seconds PasswordTries::Refusing() {
  Expire();
  if (!lockedOut_) return std::chrono::seconds(0);
  const auto rest = until_ - clock_.Now();
  auto seconds = std::chrono::ceil<std::chrono::seconds>(rest);
  // The clock is read again after Expire, so the rest may have reached zero; at least 1 s is
  // returned because zero means a password may go.
  return seconds < std::chrono::seconds(1) ? std::chrono::seconds(1) : seconds;
}

void PasswordTries::Judged(HandlerStatus status) {
  Expire();
  if (status == HandlerStatus::kOk) {
    left_ = kAllowed;
    lockedOut_ = false;
    return;
  }
  // A refusal during a lockout neither counts nor extends it.
  if (status != HandlerStatus::kRefused || lockedOut_) return;
  // From 5, four refusals leave 1; the fifth reaches 0 and starts the 60 s.
  if (--left_ > 0) return;
  left_ = 0;
  lockedOut_ = true;
  until_ = clock_.Now() + kLockout;
}

int PasswordTries::Left() {
  Expire();
  return left_;
}

std::string TriesLeftText(int left) {
  return std::to_string(left) + (left == 1 ? " try left" : " tries left");
}

std::string LockoutText(std::chrono::seconds remaining) {
  return "no password goes to the unit for another " + std::to_string(remaining.count()) +
         " s: " + std::to_string(PasswordTries::kAllowed) + " wrong passwords were typed";
}

std::string PasswordRefusedLine(Operation operation, HandlerStatus status, PasswordTries* tries) {
  const std::string title = OperationTitle(operation) + ": ";
  if (status == HandlerStatus::kLockedOut && tries) {
    return title + "nothing was sent; " + LockoutText(tries->Refusing());
  }
  if (status != HandlerStatus::kRefused) return {};
  if (!tries) return title + "the unit refused the password; type it again as it was set";
  if (const auto refusing = tries->Refusing(); refusing.count() > 0) {
    return title + "the unit refused the password; " + LockoutText(refusing);
  }
  return title + "the unit refused the password; " + TriesLeftText(tries->Left()) + " before " +
         "the window sends none for " + std::to_string(PasswordTries::kLockout.count()) + " s";
}

}  // namespace ordevan::ui
