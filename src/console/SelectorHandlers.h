#pragma once
// The VDD and VPP selectors of the selector toolbar.
namespace ordevan {

class Console;

inline constexpr int kVpp50Index = 17;      // "5.0V"
inline constexpr int kVppBelow44Index = 11;  // "4.4V": the lowest VPP allowed with VDD 5.0V

void OnVddSelChange(Console& console);
void OnVppSelChange(Console& console);

}  // namespace ordevan
