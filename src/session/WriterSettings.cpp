#include "session/WriterSettings.h"

#include <algorithm>
#include <string>

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "session/Connection.h"
#include "session/OptionBits.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

namespace {

// Every field of the record as `unit` holds it, the part name as given.
void PutUnitInfo(Packet& p, const UnitInfo& unit, const std::string& partName) {
  using namespace setinfo;
  PutBe32(&p[kDataStart], unit.dataStart);
  PutBe32(&p[kDataEnd], unit.dataEnd);
  PutBe32(&p[kChecksum], unit.dataChecksum);
  p[kDeviceType] = unit.deviceType;
  p[kVddValue] = uint8_t(unit.vdd);
  p[kVppValue] = uint8_t(unit.vpp);
  p[kCappedVpp] = uint8_t(unit.cappedVpp);
  p[kOptionBits] = unit.optionBits;
  PutBe32(&p[kMemoryEnd], unit.memoryEnd);
  PutBe32(&p[kSecondAddress], unit.secondAddress);
  PutBe16(&p[kManufacturerCode], unit.manufacturerCode);
  std::copy_n(partName.begin(), std::min(partName.size(), kPartNameLength), &p[kPartName]);
}

HandlerOutcome<uint8_t> SendRecord(Console& console, const Packet& p) {
  uint8_t reply[4];
  const std::span<const uint8_t> record(p.begin() + kPayloadOffset, p.begin() + setinfo::kRecordEnd);
  const WireReply got = Exchange(console.Port(), cmd::kSetInfo, record, reply);
  if (!got.Whole()) return {StatusOf(got.status), 0};
  // Any byte but zero: the unit took the settings.
  return {reply[0] != 0 ? HandlerStatus::kOk : HandlerStatus::kRefused, reply[0]};
}

}  // namespace

HandlerOutcome<uint8_t> SendWriterSettings(Console& console, uint8_t mask) {
  using namespace setinfo;
  FormState& form = console.Form();
  const UnitInfo& unit = form.unit;

  if (!ParseDataRange(form.image, form.dataInfo, console.ImageSink())) {
    form.image.dataStartAddress = 0;
    form.image.dataEndAddress = 0;
  }
  // The record by its packet offsets; the keyword goes in front of it as for every command.
  // The groups not in the mask carry back what GETINFO last reported.
  Packet p{};
  console.TakeFormValues();
  p[kMask] = mask;
  p[kZero] = 0;
  PutUnitInfo(p, unit, form.settingDevice);

  if (mask & kDataRange) console.Log(LogLine::kBufferChecksumBegins);
  if (mask & kDataRange) {
    PutBe32(&p[kDataStart], form.image.dataStartAddress);
    PutBe32(&p[kDataEnd], form.image.dataEndAddress);
    PutBe32(&p[kChecksum], form.image.fileChecksum);
  }

  // Every caller that sets the device bit has made sure a device is selected.
  DeviceDescriptor descriptor{};
  DecodeSelectedDevice(console, descriptor);

  console.TakeFrameValues();
  const FrameState& frame = console.Frame();
  const unsigned vppValue = uint8_t(frame.vppSelection + kVppIndexOffset);

  if (mask & kDevice) p[kDeviceType] = descriptor[desc::kDeviceType];
  if (mask & kVdd) p[kVddValue] = frame.vddSelection == kVddIndex33 ? 33 : 50;
  if (mask & kVpp) p[kVppValue] = uint8_t(vppValue);
  if (mask & kDevice) {
    p[kCappedVpp] = uint8_t(std::min<unsigned>(vppValue, descriptor[desc::kVppCeiling]));
  } else if (mask & kVpp) {
    p[kCappedVpp] = uint8_t(std::min<int>(int(vppValue), int(unit.cappedVpp)));
  }
  if (mask & kOptions) {
    uint8_t bits = 0;
    for (std::size_t b = 0; b < option_bit::kCount; ++b) {
      if (form.options[b]) bits |= uint8_t(1u << b);
    }
    p[kOptionBits] = bits;
  }
  if (mask & kDevice) {
    std::copy_n(&descriptor[desc::kEndAddress], 4, &p[kMemoryEnd]);
    std::copy_n(&descriptor[desc::kSecondAddress], 4, &p[kSecondAddress]);
    std::copy_n(&descriptor[desc::kManufacturerCode], 2, &p[kManufacturerCode]);
    std::copy_n(&descriptor[desc::kPartName], kPartNameLength, &p[kPartName]);
  }
  return SendRecord(console, p);
}

HandlerOutcome<uint8_t> RestoreWriterSettings(Console& console, const UnitInfo& held) {
  using namespace setinfo;
  Packet p{};
  p[kMask] = kDeviceSelection;
  p[kZero] = 0;
  PutUnitInfo(p, held, held.partName);
  // The data range and checksum belong to the buffer: they go back as the unit reports them.
  const UnitInfo& now = console.Form().unit;
  PutBe32(&p[kDataStart], now.dataStart);
  PutBe32(&p[kDataEnd], now.dataEnd);
  PutBe32(&p[kChecksum], now.dataChecksum);
  return SendRecord(console, p);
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
