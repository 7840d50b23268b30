/*
 * Builds SETINFO records and sends them, and handles the program option boxes and menu items that
 * lead to one. A record is always complete: it starts from the last GETINFO report, and the mask
 * decides which groups are replaced from the form, the frame or the caller's arguments. An
 * up-to-date report is therefore a precondition for sending. The option handlers read the unit
 * again after sending, so the form ends up showing what the unit holds.
 */
#include "session/WriterSettings.h"

#include <algorithm>

#include "access/KeyLockGuard.h"
#include "console/Console.h"
#include "session/Connection.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

namespace {

// When the exchange fails the data is 0, the same as for a refusal, so callers have to tell the
// two apart by the status.
HandlerOutcome<uint8_t> SendRecord(Console& console, const SetInfoRecord& record) {
  uint8_t reply[4];
  const WireReply got = Exchange(console.Port(), cmd::kSetInfo, EncodeSetInfo(record), reply);
  if (!got.Whole()) return {StatusOf(got.status), 0};
  // Any byte but zero: the unit took the settings.
  return {reply[0] != 0 ? HandlerStatus::kOk : HandlerStatus::kRefused, reply[0]};
}

}  // namespace

// The groups are applied in a fixed order, and this matters where two of them write the same
// field, as VPP and device both do with cappedVpp.
HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask,
                                           const DataRangeSettings& range,
                                           const SelectedDevice& device) {
  using namespace setinfo;
  UnitState& state = console.Unit();
  const UnitInfo& unit = state.reported;

  console.TakeFormValues();
  // Every group the mask leaves alone carries back what GETINFO reported.
  SetInfoRecord record{.mask = mask,
                       .dataStart = unit.dataStart,
                       .dataEnd = unit.dataEnd,
                       .checksum = unit.dataChecksum,
                       .deviceType = unit.deviceType,
                       .vdd = uint8_t(unit.vdd),
                       .vpp = uint8_t(unit.vpp),
                       .cappedVpp = uint8_t(unit.cappedVpp),
                       .optionBits = unit.optionBits,
                       .memoryEnd = unit.memoryEnd,
                       .secondAddress = unit.secondAddress,
                       .manufacturerCode = unit.manufacturerCode,
                       .partName = unit.partName};

  if (mask & kDataRange) {
    console.Log(LogLine::kBufferChecksumBegins);
    record.dataStart = range.start;
    record.dataEnd = range.end;
    record.checksum = range.checksum;
  }
  console.TakeFrameValues();
  const FrameState& frame = console.Frame();
  // Computed whatever the mask says, because the VPP group and the device group both use it.
  const unsigned vppValue = uint8_t(frame.vppSelection + kVppIndexOffset);
  // Any selection other than the 3.3 V index is sent as 50, that is 5.0 V.
  if (mask & kVdd) record.vdd = frame.vddSelection == kVddIndex33 ? 33 : 50;
  if (mask & kVpp) {
    record.vpp = uint8_t(vppValue);
    // The capped value never exceeds the cap the unit reported: a selected 50 with a reported cap
    // of 45 sends vpp 50 and cappedVpp 45.
    record.cappedVpp = uint8_t(std::min<int>(int(vppValue), int(unit.cappedVpp)));
  }
  if (mask & kDevice) {
    record.deviceType = device.deviceType;
    // The new device brings its own ceiling, so this replaces the cap set by the VPP group. vpp
    // itself changes only if the mask also has the VPP group.
    record.cappedVpp = uint8_t(std::min<unsigned>(vppValue, device.vppCeiling));
    record.memoryEnd = device.memoryEnd;
    record.secondAddress = device.secondAddress;
    record.manufacturerCode = device.manufacturerCode;
    record.partName = device.partName;
  }
  // The reverse of the unpacking in ReadUnitInfo: options 0 and 3 give 0x01 | 0x08 = 0x09. Only
  // kCount bits are filled, so bit 7 goes out as zero.
  if (mask & kOptions) {
    uint8_t bits = 0;
    for (std::size_t b = 0; b < option_bit::kCount; ++b) {
      if (state.options[b]) bits |= uint8_t(1u << b);
    }
    record.optionBits = bits;
  }

  return SendRecord(console, record);
}

// `held` must be a copy made before the reconnect, not a reference to the stored report, because
// ReadUnitInfo overwrites that report.
HandlerOutcome<uint8_t> RestoreWriterSettings(Console& console, const UnitInfo& held) {
  SetInfoRecord record;
  record.mask = setinfo::kDeviceSelection;
  record.deviceType = held.deviceType;
  record.vdd = uint8_t(held.vdd);
  record.vpp = uint8_t(held.vpp);
  record.cappedVpp = uint8_t(held.cappedVpp);
  record.optionBits = held.optionBits;
  record.memoryEnd = held.memoryEnd;
  record.secondAddress = held.secondAddress;
  record.manufacturerCode = held.manufacturerCode;
  record.partName = held.partName;
  // The data range and checksum belong to the buffer: they go back as the unit reports them.
  const UnitInfo& now = console.Unit().reported;
  record.dataStart = now.dataStart;
  record.dataEnd = now.dataEnd;
  record.checksum = now.dataChecksum;
  return SendRecord(console, record);
}

HandlerOutcome<> OnProgramOptionClicked(Console& console) {
  UnitState& state = console.Unit();
  if (!state.connected) {
    console.ShowFormValues();  // the box goes back to the stored value
    return {HandlerStatus::kNotConnected};
  }
  if (state.keyLock) {
    console.ShowFormValues();
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  const HandlerOutcome<uint8_t> sent = SendWriterSettings(console, setinfo::kOptions);
  // Read back whether or not the unit accepted, so a refused change does not linger on the form.
  // The outcome returned is still that of the SETINFO.
  ReadUnitInfo(console);
  return {sent.status};
}

// `option` indexes the array unchecked, so it must be below option_bit::kCount.
HandlerOutcome<> OnToggleProgramOption(Console& console, std::size_t option) {
  UnitState& state = console.Unit();
  // Refused before the option changes: a value kept on the form would show what the unit
  // does not hold and go out with the next options sent once unlocked.
  if (state.connected && state.keyLock) {
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  console.TakeFormValues();
  state.options[option] = state.options[option] ? 0 : 1;
  // The flipped value has to reach the form first: SendWriterSettings takes the form values again
  // and would otherwise pick up the old mark.
  console.ShowFormValues();
  return OnProgramOptionClicked(console);
}

// More than a query: with no device selected, asking about chip erase or the smart option also
// clears the stored option. The other options are always enabled here.
MenuItemState UpdateProgramOptionItem(Console& console, std::size_t option) {
  UnitState& state = console.Unit();
  console.TakeFormValues();
  if (option == option_bit::kAutoChipErase || option == option_bit::kSmartOption) {
    const bool enabled = console.Frame().currentDeviceType != 0;
    if (!enabled) state.options[option] = 0;
    return {enabled, state.options[option] != 0};
  }
  return {true, state.options[option] != 0};
}

}  // namespace ordevan
