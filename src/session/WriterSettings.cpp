#include "session/WriterSettings.h"

#include <algorithm>

#include "access/KeyLockGuard.h"
#include "catalogue/Catalogue.h"
#include "console/Console.h"
#include "session/Connection.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask,
                                           const DataRangeSettings& range,
                                           const SelectedDevice& device) {
  using namespace setinfo;
  UnitState& state = console.Unit();
  const UnitInfo& unit = state.reported;

  console.TakeFormValues();
  SetInfoRecord record;
  record.mask = mask;
  if (mask & kDataRange) {
    console.Log(LogLine::kBufferChecksumBegins);
    record.dataStart = range.start;
    record.dataEnd = range.end;
    record.checksum = range.checksum;
  } else {
    record.dataStart = unit.dataStart;
    record.dataEnd = unit.dataEnd;
    record.checksum = unit.dataChecksum;
  }

  console.TakeFrameValues();
  const FrameState& frame = console.Frame();
  const unsigned vppValue = uint8_t(frame.vppSelection + kVppIndexOffset);

  record.deviceType = (mask & kDevice) ? device.deviceType : unit.deviceType;
  record.vdd = (mask & kVdd) ? (frame.vddSelection == kVddIndex33 ? 33 : 50) : uint8_t(unit.vdd);
  record.vpp = (mask & kVpp) ? uint8_t(vppValue) : uint8_t(unit.vpp);
  if (mask & kDevice) {
    record.cappedVpp = uint8_t(std::min<unsigned>(vppValue, device.vppCeiling));
  } else if (mask & kVpp) {
    record.cappedVpp = uint8_t(std::min<int>(int(vppValue), int(unit.cappedVpp)));
  } else {
    record.cappedVpp = uint8_t(unit.cappedVpp);
  }
  if (mask & kOptions) {
    uint8_t bits = 0;
    for (std::size_t b = 0; b < option_bit::kCount; ++b) {
      if (state.options[b]) bits |= uint8_t(1u << b);
    }
    record.optionBits = bits;
  } else {
    record.optionBits = unit.optionBits;
  }
  if (mask & kDevice) {
    record.memoryEnd = device.memoryEnd;
    record.secondAddress = device.secondAddress;
    record.manufacturerCode = device.manufacturerCode;
    record.partName = device.partName;
  } else {
    record.memoryEnd = unit.memoryEnd;
    record.secondAddress = unit.secondAddress;
    record.manufacturerCode = unit.manufacturerCode;
    record.partName = unit.partName;
  }

  uint8_t reply[4];
  const WireReply got = Exchange(console.Port(), cmd::kSetInfo, EncodeSetInfo(record), reply);
  if (!got.Whole()) return {StatusOf(got.status), 0};
  // Any byte but zero: the unit took the settings.
  return {reply[0] != 0 ? HandlerStatus::kOk : HandlerStatus::kRefused, reply[0]};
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
  ReadUnitInfo(console);
  return {sent.status};
}

HandlerOutcome<> OnToggleProgramOption(Console& console, std::size_t option) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  // Refused before the option changes: a value kept on the form would show what the unit
  // does not hold and go out with the next options sent once unlocked.
  if (state.connected && state.keyLock) {
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  console.TakeFormValues();
  state.options[option] = state.options[option] ? 0 : 1;
  console.ShowFormValues();
  return OnProgramOptionClicked(console);
}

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
