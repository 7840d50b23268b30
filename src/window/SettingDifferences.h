#pragma once
// Where the unit holds other settings than the window shows: each field of the Setting
// Information group (what the last GETINFO reported) against what the selectors and the Data
// Information group say. Toolkit-free, so the rule is tested on its own; the window highlights
// what it returns.
#include <ostream>
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "console/FrameState.h"
#include "link/Codecs.h"

namespace ordevan::ui {

enum class SettingField { kDevice, kStartAddress, kEndAddress, kChecksum, kVdd, kVpp };

struct SettingDifference {
  SettingField field;
  std::string unitValue;    // as the Setting Information group shows it
  std::string windowValue;  // as the selector or the Data Information box shows it
  bool operator==(const SettingDifference&) const = default;
};

// In the group's order. A field is compared only when both sides say something: the group
// has been filled by a GETINFO, and the window has an entry selected or a text that names a
// number. Device: the selected entry's part name (as SETINFO sends it) against the unit's;
// VDD and VPP: the selected entry's value against the unit's; start, end and checksum: the
// Data Information texts against the unit's data range and checksum.
std::vector<SettingDifference> DifferingSettings(const FormTexts& form, const UnitInfo& unit,
                                                const FrameState& frame);

void PrintTo(const SettingDifference& difference, std::ostream* out);

}  // namespace ordevan::ui
