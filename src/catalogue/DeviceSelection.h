#pragma once
// What a change of the selected device does to the console, as plain data. The Console's
// selection handlers call these and apply the result; nothing here touches a window or the unit.
//
// OnDeviceSelChange, for the integrating Console:
//   1. TakeFormValues.
//   2. auto sel = SelectDevice(frame.deviceList, frame.deviceSelection);
//   3. If sel: VDD selector <- sel->vddIndex, VPP selector <- sel->vppIndex (when present; -1
//      means no entry selected); frame's current device type <- *sel->currentDeviceType when
//      present (it starts as 1; Fujitsu leaves it as it was); the form keeps sel->optionFlag;
//      ApplyOptionRules(sel->options, unit.options, unit.optionEnabled).
//   4. ShowFormValues. If connected and a device was decoded: SendWriterSettings(30) with that
//      device, then ReadUnitInfo. With no device decoded nothing is sent, since the device group
//      would carry a descriptor that was never filled.
// SelectDevice with the choice of the dialog's OK: SaveDeviceList, deviceList =
// LoadDeviceList(dir), select item 0 when there is one, then run OnDeviceSelChange. At start-up
// deviceList = LoadDeviceList(dir) with nothing selected.
// SETINFO and DOWNLOAD are handed the device as SelectedDeviceOf decodes it, once per operation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceDescriptor.h"
#include "console/UnitState.h"
#include "link/Codecs.h"

namespace ordevan {


enum class Change : uint8_t { kUnchanged, kOn, kOff };

// What a selection does to one option: its check box's enabled state and its value.
struct OptionRule {
  Change enabled = Change::kUnchanged;
  Change checked = Change::kUnchanged;
  bool operator==(const OptionRule&) const = default;
};

using OptionRules = std::array<OptionRule, option_bit::kCount>;

// Samsung parts, by device type t and option flag f: Auto Chip Erase only for t != 0 (set then,
// cleared otherwise); Auto Verification always enabled and set; JTAG protection only on ARM7,
// Cortex-M0 and Cortex-M3; SMART Option only when f == 0 and t != 0.
OptionRules SamsungOptionRules(uint8_t deviceType, uint8_t optionFlag);
// Fujitsu parts: read protection, JTAG protection and SMART Option disabled and cleared.
OptionRules FujitsuOptionRules();

// Applies rules to the form's option values (0 or 1) and the check boxes' enabled states.
void ApplyOptionRules(const OptionRules& rules, std::array<int, option_bit::kCount>& values,
                      std::array<bool, option_bit::kCount>& enabled);

// False, with the descriptor untouched, when no item is selected (selected < 0, or past the
// entries) or the selected entry is empty; otherwise DecodeDeviceRecord of that entry.
bool DecodeSelectedDevice(std::span<const DeviceListEntry> entries, int selected,
                          DeviceDescriptor& descriptor);

// The descriptor's fields as SETINFO and DOWNLOAD use them.
SelectedDevice DeviceOfDescriptor(const DeviceDescriptor& descriptor);
// The same for item `selected`; nothing when DecodeSelectedDevice fails.
std::optional<SelectedDevice> SelectedDeviceOf(std::span<const DeviceListEntry> entries,
                                               int selected);

struct DeviceSelection {
  DeviceDescriptor descriptor{};
  std::optional<int> vddIndex;               // absent: leave the selector as it is
  std::optional<int> vppIndex;               // absent: leave; -1: no entry selected
  std::optional<uint8_t> currentDeviceType;  // absent: leave the frame's value
  uint8_t optionFlag = 0;                    // descriptor byte 8, for the form to keep
  OptionRules options{};                     // all unchanged unless a rule says otherwise
};

// The effects of selecting item `selected`; nullopt when DecodeSelectedDevice fails. An entry of
// an unknown manufacturer decodes but changes nothing.
std::optional<DeviceSelection> SelectDevice(std::span<const DeviceListEntry> entries, int selected);

}  // namespace ordevan
