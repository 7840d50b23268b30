#include "catalogue/DeviceSelection.h"

namespace ordevan {
namespace {

// Never gives kUnchanged, so a rule built with it overrides the earlier state.
Change OnIf(bool on) { return on ? Change::kOn : Change::kOff; }

}  // namespace

OptionRules SamsungOptionRules(uint8_t deviceType, uint8_t optionFlag) {
  const bool known = deviceType != kDeviceTypeOtpOrUnknown;
  const bool jtag = deviceType == kDeviceTypeArm7 || deviceType == kDeviceTypeCortexM0 ||
                    deviceType == kDeviceTypeCortexM3;
  const bool smart = optionFlag == 0 && known;

  OptionRules rules{};
  rules[option_bit::kAutoChipErase] = {OnIf(known), OnIf(known)};
  rules[option_bit::kAutoVerification] = {Change::kOn, Change::kOn};
  rules[option_bit::kAutoBlankChecking] = {Change::kOn, Change::kUnchanged};
  rules[option_bit::kAutoReadProtection] = {Change::kOn, Change::kUnchanged};
  // Where the option is offered, the operator's tick is kept; where it is not, the tick is cleared
  // too, so none is left from the previous device. An ARM7 part with flag 1 keeps its JTAG tick
  // but loses SMART Option.
  rules[option_bit::kAutoJtagProtection] = {OnIf(jtag), jtag ? Change::kUnchanged : Change::kOff};
  rules[option_bit::kSmartOption] = {OnIf(smart), smart ? Change::kUnchanged : Change::kOff};
  return rules;
}

OptionRules FujitsuOptionRules() {
  // Options not assigned below stay kUnchanged and so keep the state the previous selection gave
  // them.
  OptionRules rules{};
  rules[option_bit::kAutoReadProtection] = {Change::kOff, Change::kOff};
  rules[option_bit::kAutoJtagProtection] = {Change::kOff, Change::kOff};
  rules[option_bit::kSmartOption] = {Change::kOff, Change::kOff};
  return rules;
}

void ApplyOptionRules(const OptionRules& rules, std::array<int, option_bit::kCount>& values,
                      std::array<bool, option_bit::kCount>& enabled) {
  for (std::size_t i = 0; i < option_bit::kCount; ++i) {
    if (rules[i].enabled != Change::kUnchanged) enabled[i] = rules[i].enabled == Change::kOn;
    if (rules[i].checked != Change::kUnchanged) values[i] = rules[i].checked == Change::kOn ? 1 : 0;
  }
}

bool DecodeSelectedDevice(std::span<const DeviceListEntry> entries, int selected,
                          DeviceDescriptor& descriptor) {
  if (selected < 0 || std::size_t(selected) >= entries.size()) return false;
  return DecodeDeviceRecord(entries[std::size_t(selected)], descriptor);
}

SelectedDevice DeviceOfDescriptor(const DeviceDescriptor& d) {
  SelectedDevice device;
  device.manufacturerCode = DescriptorManufacturerCode(d);
  device.deviceType = d[desc::kDeviceType];
  device.vppCeiling = d[desc::kVppCeiling];
  device.memoryEnd = DescriptorEndAddress(d);
  device.secondAddress = DescriptorSecondAddress(d);
  device.partName.assign(reinterpret_cast<const char*>(&d[desc::kPartName]), desc::kPartNameSize);
  return device;
}

std::optional<SelectedDevice> SelectedDeviceOf(std::span<const DeviceListEntry> entries,
                                               int selected) {
  DeviceDescriptor descriptor{};
  if (!DecodeSelectedDevice(entries, selected, descriptor)) return std::nullopt;
  return DeviceOfDescriptor(descriptor);
}

std::optional<DeviceSelection> SelectDevice(std::span<const DeviceListEntry> entries,
                                            int selected) {
  DeviceSelection sel;
  if (!DecodeSelectedDevice(entries, selected, sel.descriptor)) return std::nullopt;
  const DeviceDescriptor& d = sel.descriptor;
  const uint16_t code = DescriptorManufacturerCode(d);
  sel.optionFlag = d[desc::kOptionFlag];
  // The optionals are still empty and the rules all kUnchanged here, so applying this result
  // leaves selectors and options alone.
  if (code != kManufacturerCodeSamsung && code != kManufacturerCodeFujitsu) return sel;

  sel.vddIndex = VddIndexForValue(d[desc::kVdd]);
  // 125 gives index 92, the last entry; a blank field decodes to 0 and gives -1.
  sel.vppIndex = VppIndexForValue(d[desc::kDefaultVpp]);
  if (code == kManufacturerCodeSamsung) {
    // Set for Samsung only, since an FM3 part's value 1 would read as SAM8.
    sel.currentDeviceType = d[desc::kDeviceType];
    sel.options = SamsungOptionRules(d[desc::kDeviceType], d[desc::kOptionFlag]);
  } else {
    sel.options = FujitsuOptionRules();
  }
  return sel;
}

}  // namespace ordevan
