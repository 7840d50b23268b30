#pragma once
// SETINFO: the writer settings the unit keeps, sent as one complete record in which the group
// mask says what changes; every other group carries back what GETINFO last reported. The
// record's layout and the mask bits are link/Codecs.h's.
#include <cstddef>
#include <cstdint>

#include "console/HandlerOutcome.h"
#include "console/UnitState.h"
#include "link/Codecs.h"

namespace ordevan {

class Console;
struct UnitInfo;

// What the data range group carries: the image's range and its file checksum.
struct DataRangeSettings {
  uint32_t start = 0;
  uint32_t end = 0;  // inclusive
  uint16_t checksum = 0;
};

// SETINFO with the groups of `mask`: kOk when the unit took the settings (any byte but zero),
// kRefused for a zero byte, a wire status when none came; the data is the reply byte. `range`
// is sent when the mask has the data range group, `device` when it has the device group; each
// is ignored otherwise.
HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask,
                                           const DataRangeSettings& range = {},
                                           const SelectedDevice& device = {});

// SETINFO that puts back the unit's device, VDD, VPP and program options (group mask 30) as
// `held` has them (what GETINFO reported before the unit was lost); the data range and
// checksum stay as the unit reports them now. As SendWriterSettings otherwise.
HandlerOutcome<uint8_t> RestoreWriterSettings(Console& console, const UnitInfo& held);

// A click on one of the program option check boxes (it has already changed its own mark).
// kNotConnected (only the box changed back), kKeyLocked, or the SETINFO's outcome.
HandlerOutcome<> OnProgramOptionClicked(Console& console);
// A Program Option menu item; as the click.
HandlerOutcome<> OnToggleProgramOption(Console& console, std::size_t option);

struct MenuItemState {
  bool enabled;
  bool checked;
};
// Run whenever the Program Option menu is shown.
MenuItemState UpdateProgramOptionItem(Console& console, std::size_t option);

}  // namespace ordevan
