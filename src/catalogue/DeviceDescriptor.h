#pragma once
// Decoding a device record into the 37-byte device descriptor that the selectors, SETINFO and
// DOWNLOAD work from. The descriptor is produced afresh from the selected entry each time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "catalogue/Catalogue.h"

namespace ordevan {

inline constexpr std::size_t kDescriptorSize = 37;
using DeviceDescriptor = std::array<uint8_t, kDescriptorSize>;

// Descriptor layout.
namespace desc {
inline constexpr std::size_t kManufacturerCode = 0;  // 2 bytes, big-endian
inline constexpr std::size_t kDeviceType = 2;
inline constexpr std::size_t kVdd = 3;         // tenths of a volt
inline constexpr std::size_t kDefaultVpp = 4;  // tenths of a volt
inline constexpr std::size_t kVppCeiling = 5;  // tenths of a volt
// Samsung: second variant value; Fujitsu: first value.
inline constexpr std::size_t kVariantA = 6;
// Samsung: first variant value; Fujitsu: second value.
inline constexpr std::size_t kVariantB = 7;
inline constexpr std::size_t kOptionFlag = 8;
inline constexpr std::size_t kEndAddress = 9;      // 4 bytes, big-endian
inline constexpr std::size_t kSecondAddress = 13;  // 4 bytes, big-endian; 0 for Samsung
inline constexpr std::size_t kPartName = 20;       // 16 bytes, blanks turned into 0x00
inline constexpr std::size_t kPartNameSize = 16;
inline constexpr std::size_t kNameTerminator = 36;
// The decoder clears these bytes before anything else.
inline constexpr std::size_t kClearedHeadSize = 4;
}  // namespace desc

// Device type, descriptor byte 2.
inline constexpr uint8_t kDeviceTypeOtpOrUnknown = 0;
inline constexpr uint8_t kDeviceTypeSam8 = 1;
inline constexpr uint8_t kDeviceTypeCalmRisc = 2;
inline constexpr uint8_t kDeviceTypeArm7 = 3;
inline constexpr uint8_t kDeviceTypeCortexM0 = 4;
inline constexpr uint8_t kDeviceTypeCortexM3 = 5;
inline constexpr uint8_t kDeviceType8051 = 6;
// A Fujitsu FM3 part; shares the value of SAM8 but never becomes the current device type.
inline constexpr uint8_t kDeviceTypeFm3 = 1;

// Columns of a record: offset and width.
struct RecordField {
  std::size_t column;
  std::size_t width;
};

namespace samsung_record {
inline constexpr RecordField kPartName{0, 16};
inline constexpr RecordField kCoreFamily{17, 3};  // "SAM", "CAM", "ARM"
inline constexpr RecordField kCoreCode{17, 4};    // "SAM8", "CXM0", "8051", ...
inline constexpr RecordField kVdd{22, 2};
inline constexpr RecordField kDefaultVpp{25, 3};
inline constexpr RecordField kMemoryKind{29, 3};  // only "OTP" matters
inline constexpr RecordField kVppCeiling{33, 3};
inline constexpr RecordField kVariant1{40, 2};
inline constexpr RecordField kVariant2{43, 2};
inline constexpr RecordField kEndAddress{46, 8};
inline constexpr RecordField kOptionFlag{56, 1};  // the digit of "E1"
}  // namespace samsung_record

namespace fujitsu_record {
inline constexpr RecordField kPartName{0, 16};
inline constexpr RecordField kVdd{17, 2};
inline constexpr RecordField kValue1{20, 2};
inline constexpr RecordField kValue2{23, 2};
inline constexpr RecordField kOptionFlag{26, 2};
inline constexpr RecordField kSecondAddress{29, 8};
inline constexpr std::size_t kEndAddressWidth = 8;  // the last characters of the record
}  // namespace fujitsu_record

// False, with the descriptor untouched, when the entry's manufacturer text is empty. Otherwise
// clears bytes 0-3 and fills the descriptor for a Samsung or Fujitsu entry; for any other
// manufacturer text only bytes 0-3 are cleared (manufacturer code 0, device type 0). Bytes 17-19
// are never written. Numeric fields read as the C library's strtol / strtoul read them (leading
// white space, optional sign, the digits that follow; "  " is 0, "E1" is 0 and "050" is 50),
// each value kept in one byte. Columns past the end of a short record read as absent, never
// out of bounds.
bool DecodeDeviceRecord(const DeviceListEntry& entry, DeviceDescriptor& descriptor);

// Readers of the descriptor's multi-byte fields.
uint16_t DescriptorManufacturerCode(const DeviceDescriptor& d);
uint32_t DescriptorEndAddress(const DeviceDescriptor& d);
uint32_t DescriptorSecondAddress(const DeviceDescriptor& d);

// The end address of the largest memory of any catalogue device. The unit's buffer holds an
// image for any of them, and no more.
uint32_t LargestMemoryEnd();

}  // namespace ordevan
