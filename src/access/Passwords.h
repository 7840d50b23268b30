#pragma once
// The unit's password: Password Change (SET_PW) and the check that Read Buffer asks for
// (CHECK_PW). The unit alone stores and compares it; the console only carries what the
// operator typed and shows the unit's verdict.
#include <cstddef>
#include <string>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;


// The boxes of Password Change, Clear Count and Key Lock take at most 8 characters; the Check
// Password box at most what fits behind the keyword and the length byte of a packet without a sum.
inline constexpr std::size_t kPasswordBoxLength = 8;
inline constexpr std::size_t kCheckPasswordLength = 53;

// Dialog resources and control ids, as the windows name their controls.
namespace password_dlg {
inline constexpr int kPasswordChangeResource = 165;
inline constexpr int kCheckPasswordResource = 171;
inline constexpr int kCurrentPassword = 1198;  // Password Change
inline constexpr int kNewPassword = 1001;      // Password Change
inline constexpr int kPassword = 1000;         // Check Password, Clear Count, Key Lock
inline constexpr int kChange = 1149;
inline constexpr int kCheck = 1;
inline constexpr int kExit = 2;  // "Exit", or "Cancel" in Check Password
}  // namespace password_dlg

// Button "Password Change" (1151): the dialog at any time; the flags are tested on "Change".
// The outcome of the last press: kCancelled when there was none.
HandlerOutcome<> OnPasswordChange(Console& console);
// One press of "Change": SET_PW with both texts, capitals sent for small letters. kOk when the
// unit took the new password and the dialog closes; kTooLong, kRefused or a wire status
// otherwise. Both texts are wiped.
HandlerOutcome<> ChangePasswordPressed(Console& console, std::string& current,
                                       std::string& next);

// The Check Password dialog with one CHECK_PW; kOk only when the unit accepted the password,
// kCancelled without a press.
HandlerOutcome<> CheckPassword(Console& console);
// One press of "Check": the text as typed. The text is wiped.
HandlerOutcome<> CheckPasswordPressed(Console& console, std::string& password);

}  // namespace ordevan
