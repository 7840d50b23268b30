#include "catalogue/DeviceDescriptor.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/Packet.h"

namespace ordevan {
namespace {

// The columns of a field that the record really has; empty past its end.
std::string_view Columns(std::string_view record, RecordField field) {
  // substr throws when its start lies past the end, so that case is answered here; a field that is
  // merely cut short is trimmed by substr itself.
  if (field.column >= record.size()) return {};
  return record.substr(field.column, field.width);
}

// Copied out so that a conversion never reads past the field's last column.
uint8_t DecimalByte(std::string_view record, RecordField field) {
  const std::string text(Columns(record, field));
  return uint8_t(std::strtol(text.c_str(), nullptr, 10));
}

// Text without digits gives 0, and the eight-column address fields fit the 32-bit result.
uint32_t HexValue(std::string_view text) {
  const std::string copy(text);
  return uint32_t(std::strtoul(copy.c_str(), nullptr, 16));
}

// The field is 16 columns wide in both layouts, so the copy stays inside bytes 20-35. Filling with
// zeros first keeps a shorter name from leaving the tail of an earlier one.
void CopyPartName(std::string_view record, RecordField field, DeviceDescriptor& d) {
  const std::string_view name = Columns(record, field);
  std::fill_n(d.begin() + desc::kPartName, desc::kPartNameSize, uint8_t(0));
  std::copy(name.begin(), name.end(), d.begin() + desc::kPartName);
  d[desc::kNameTerminator] = 0;
}

uint8_t SamsungDeviceType(std::string_view r) {
  using namespace samsung_record;
  // Tested before the core, so an OTP part gets type 0 even when its core is listed below.
  if (Columns(r, kMemoryKind) == "OTP") return kDeviceTypeOtpOrUnknown;
  const std::string_view family = Columns(r, kCoreFamily);
  if (family == "SAM") return kDeviceTypeSam8;
  if (family == "CAM") return kDeviceTypeCalmRisc;
  if (family == "ARM") return kDeviceTypeArm7;
  const std::string_view code = Columns(r, kCoreCode);
  if (code == "CXM0") return kDeviceTypeCortexM0;
  if (code == "CXM3") return kDeviceTypeCortexM3;
  if (code == "8051") return kDeviceType8051;
  return kDeviceTypeOtpOrUnknown;
}

void DecodeSamsung(std::string_view r, DeviceDescriptor& d) {
  using namespace samsung_record;
  d[desc::kDeviceType] = SamsungDeviceType(r);
  d[desc::kVdd] = DecimalByte(r, kVdd);
  d[desc::kDefaultVpp] = DecimalByte(r, kDefaultVpp);
  d[desc::kVppCeiling] = DecimalByte(r, kVppCeiling);
  // The two values change places: column 43 goes to byte 6 and column 40 to byte 7.
  d[desc::kVariantA] = DecimalByte(r, kVariant2);
  d[desc::kVariantB] = DecimalByte(r, kVariant1);
  d[desc::kOptionFlag] = DecimalByte(r, kOptionFlag);
  PutBe32(&d[desc::kEndAddress], HexValue(Columns(r, kEndAddress)));
  PutBe32(&d[desc::kSecondAddress], 0);
  CopyPartName(r, kPartName, d);
}

void DecodeFujitsu(std::string_view core, std::string_view r, DeviceDescriptor& d) {
  using namespace fujitsu_record;
  d[desc::kDeviceType] = core == kFm3CoreText ? kDeviceTypeFm3 : kDeviceTypeOtpOrUnknown;
  const uint8_t vdd = DecimalByte(r, kVdd);
  d[desc::kVdd] = vdd;
  // No VPP column is defined for this layout, so VDD fills both VPP bytes: "33" puts 33 in bytes
  // 3, 4 and 5.
  d[desc::kDefaultVpp] = vdd;
  d[desc::kVppCeiling] = vdd;
  d[desc::kVariantA] = DecimalByte(r, kValue1);
  d[desc::kVariantB] = DecimalByte(r, kValue2);
  d[desc::kOptionFlag] = DecimalByte(r, kOptionFlag);
  // Located from the record's end: in a 46-character record the address starts at column 38. The
  // minimum keeps the subtraction from wrapping when the record has fewer than eight characters.
  const std::size_t endWidth = std::min(kEndAddressWidth, r.size());
  PutBe32(&d[desc::kEndAddress], HexValue(r.substr(r.size() - endWidth)));
  PutBe32(&d[desc::kSecondAddress], HexValue(Columns(r, kSecondAddress)));
  CopyPartName(r, kPartName, d);
}

}  // namespace

bool DecodeDeviceRecord(const DeviceListEntry& entry, DeviceDescriptor& descriptor) {
  if (entry.manufacturer.empty()) return false;

  std::fill_n(descriptor.begin(), desc::kClearedHeadSize, uint8_t(0));
  uint16_t code = kManufacturerCodeNone;
  if (entry.manufacturer == kSamsungText)
    code = kManufacturerCodeSamsung;
  else if (entry.manufacturer == kFujitsuText)
    code = kManufacturerCodeFujitsu;
  PutBe16(&descriptor[desc::kManufacturerCode], code);

  if (code == kManufacturerCodeSamsung)
    DecodeSamsung(entry.record, descriptor);
  else if (code == kManufacturerCodeFujitsu)
    DecodeFujitsu(entry.core, entry.record, descriptor);

  // The unit takes the name as a zero-padded string.
  auto name = descriptor.begin() + desc::kPartName;
  std::replace(name, name + desc::kPartNameSize, uint8_t(' '), uint8_t(0));
  return true;
}

uint16_t DescriptorManufacturerCode(const DeviceDescriptor& d) {
  return GetBe16(&d[desc::kManufacturerCode]);
}
uint32_t DescriptorEndAddress(const DeviceDescriptor& d) { return GetBe32(&d[desc::kEndAddress]); }
uint32_t DescriptorSecondAddress(const DeviceDescriptor& d) {
  return GetBe32(&d[desc::kSecondAddress]);
}

uint32_t LargestMemoryEnd() {
  static const uint32_t largest = [] {
    uint32_t end = 0;
    for (int m = 0; m < ManufacturerCount(); ++m) {
      for (int c = 0; c < CoreCount(m); ++c) {
        for (int p = 0; p < ProductCount(m, c); ++p) {
          DeviceDescriptor d{};
          if (DecodeDeviceRecord(*CatalogueEntry(m, c, p), d)) {
            end = std::max(end, DescriptorEndAddress(d));
          }
        }
      }
    }
    return end;
  }();
  return largest;
}

}  // namespace ordevan
