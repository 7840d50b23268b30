#pragma once
// The VDD and VPP selectors of the selector toolbar.
#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

inline constexpr int kVpp50Index = 17;      // "5.0V"
inline constexpr int kVppBelow44Index = 11;  // "4.4V": the lowest VPP allowed with VDD 5.0V

// While disconnected only the selector changes (kNotConnected); connected, the outcome is that
// of the SETINFO.
HandlerOutcome<> OnVddSelChange(Console& console);
HandlerOutcome<> OnVppSelChange(Console& console);

}  // namespace ordevan
