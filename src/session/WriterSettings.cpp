#include "session/WriterSettings.h"

#include <algorithm>

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "session/Connection.h"
#include "session/OptionBits.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

namespace {

HandlerOutcome<uint8_t> SendRecord(Console& console, const SetInfoRecord& record) {
  uint8_t reply[4];
  const WireReply got = Exchange(console.Port(), cmd::kSetInfo, EncodeSetInfo(record), reply);
  if (!got.Whole()) return {StatusOf(got.status), 0};
  // Any byte but zero: the unit took the settings.
  return {reply[0] != 0 ? HandlerStatus::kOk : HandlerStatus::kRefused, reply[0]};
}

}  // namespace

HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask,
                                           const DataRangeSettings& range) {
  using namespace setinfo;
  FormState& form = console.Form();
  const UnitInfo& unit = form.unit;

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

  // Every caller that sets the device bit has made sure a device is selected.
  DeviceDescriptor descriptor{};
  DecodeSelectedDevice(console, descriptor);

  console.TakeFrameValues();
  const FrameState& frame = console.Frame();
  const unsigned vppValue = uint8_t(frame.vppSelection + kVppIndexOffset);

  record.deviceType = (mask & kDevice) ? descriptor[desc::kDeviceType] : unit.deviceType;
  record.vdd = (mask & kVdd) ? (frame.vddSelection == kVddIndex33 ? 33 : 50) : uint8_t(unit.vdd);
  record.vpp = (mask & kVpp) ? uint8_t(vppValue) : uint8_t(unit.vpp);
  if (mask & kDevice) {
    record.cappedVpp = uint8_t(std::min<unsigned>(vppValue, descriptor[desc::kVppCeiling]));
  } else if (mask & kVpp) {
    record.cappedVpp = uint8_t(std::min<int>(int(vppValue), int(unit.cappedVpp)));
  } else {
    record.cappedVpp = uint8_t(unit.cappedVpp);
  }
  if (mask & kOptions) {
    uint8_t bits = 0;
    for (std::size_t b = 0; b < option_bit::kCount; ++b) {
      if (form.options[b]) bits |= uint8_t(1u << b);
    }
    record.optionBits = bits;
  } else {
    record.optionBits = unit.optionBits;
  }
  if (mask & kDevice) {
    record.memoryEnd = GetBe32(&descriptor[desc::kEndAddress]);
    record.secondAddress = GetBe32(&descriptor[desc::kSecondAddress]);
    record.manufacturerCode = GetBe16(&descriptor[desc::kManufacturerCode]);
    // The descriptor's field whole, zero bytes and all.
    record.partName.assign(reinterpret_cast<const char*>(&descriptor[desc::kPartName]),
                           desc::kPartNameSize);
  } else {
    record.memoryEnd = unit.memoryEnd;
    record.secondAddress = unit.secondAddress;
    record.manufacturerCode = unit.manufacturerCode;
    record.partName = form.settingDevice;
  }

  return SendRecord(console, record);
}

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
  const UnitInfo& now = console.Form().unit;
  record.dataStart = now.dataStart;
  record.dataEnd = now.dataEnd;
  record.checksum = now.dataChecksum;
  return SendRecord(console, record);
}

HandlerOutcome<> OnProgramOptionClicked(Console& console) {
  FormState& form = console.Form();
  if (!form.connected) {
    console.ShowFormValues();  // the box goes back to the stored value
    return {HandlerStatus::kNotConnected};
  }
  if (form.keyLock) {
    console.ShowFormValues();
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  const HandlerOutcome<uint8_t> sent = SendWriterSettings(console, setinfo::kOptions);
  ReadUnitInfo(console);
  return {sent.status};
}

HandlerOutcome<> OnToggleProgramOption(Console& console, std::size_t option) {
  FormState& form = console.Form();
  // Refused before the option changes: a value kept on the form would show what the unit
  // does not hold and go out with the next options sent once unlocked.
  if (form.connected && form.keyLock) {
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  console.TakeFormValues();
  form.options[option] = form.options[option] ? 0 : 1;
  console.ShowFormValues();
  return OnProgramOptionClicked(console);
}

MenuItemState UpdateProgramOptionItem(Console& console, std::size_t option) {
  FormState& form = console.Form();
  console.TakeFormValues();
  if (option == option_bit::kAutoChipErase || option == option_bit::kSmartOption) {
    const bool enabled = console.Frame().currentDeviceType != 0;
    if (!enabled) form.options[option] = 0;
    return {enabled, form.options[option] != 0};
  }
  return {true, form.options[option] != 0};
}

}  // namespace ordevan
