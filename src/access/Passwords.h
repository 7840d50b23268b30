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

// Password Change (button 1151) with the two texts typed: SET_PW, capitals sent for small
// letters. kOk when the unit took the new password (the dialog closes); kNotConnected, kBusy,
// kTooLong, kRefused or a wire status otherwise, each told to the operator but the first two.
// Both texts are wiped.
HandlerOutcome<> ChangePassword(Console& console, std::string& current, std::string& next);

// CHECK_PW with the text as typed (the Check Password dialog, before Read Buffer and before
// production mode is left): kOk only when the unit accepted it; kTooLong, kRefused or a wire
// status otherwise. Nothing is told: the caller says what a refusal stops. The text is wiped.
HandlerOutcome<> CheckPassword(Console& console, std::string& password);

}  // namespace ordevan
