#pragma once
// The production counters: the unit's counts of devices programmed and failed, of which the
// form shows copies, and Clear Count, which resets them after the unit's password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/HandlerOutcome.h"
#include "link/Codecs.h"

namespace ordevan {

class Console;

// CLEARCOUNT's one reply byte when the password was wrong; any other byte is success.
inline constexpr uint8_t kClearCountWrongPassword = 0xE4;


// Dialog resource and control ids of Clear Count.
namespace clear_count_dlg {
inline constexpr int kResource = 164;
inline constexpr int kPassword = 1000;
inline constexpr int kClear = 1209;
inline constexpr int kExit = 2;
}  // namespace clear_count_dlg

// GETCOUNT into the counters and their "%06u" texts. The form keeps its counts, silently,
// when the unit does not answer 'Z' with all nine bytes (kRefused or a wire status).
HandlerOutcome<Counters> ReadCounters(Console& console);

// Button "Clear Count" (1149): the dialog at any time, then the form shown again.
// The outcome of the last press: kCancelled when there was none.
HandlerOutcome<> OnClearCount(Console& console);
// One press of "Clear": CLEARCOUNT with the password in capitals. kOk when the counters were
// cleared and the dialog closes; kTooLong, kRefused (wrong password) or kNoReply otherwise.
// The text is wiped.
HandlerOutcome<> ClearCountPressed(Console& console, std::string& password);

}  // namespace ordevan
