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

// Clear Count (button 1149) with the password typed: CLEARCOUNT with it in capitals. kOk when
// the counters were cleared (the dialog closes); kNotConnected, kBusy, kTooLong, kRefused
// (wrong password) or kNoReply otherwise, each told to the operator but the first two. The
// text is wiped.
HandlerOutcome<> ClearCount(Console& console, std::string& password);

}  // namespace ordevan
