#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/CatalogueFinder.h"
#include "catalogue/DeviceDescriptor.h"

namespace ordevan {
namespace {

using testing::EntryNamed;

DeviceDescriptor Filled(uint8_t byte) {
  DeviceDescriptor d;
  d.fill(byte);
  return d;
}

DeviceDescriptor Decode(const DeviceListEntry& e) {
  DeviceDescriptor d{};
  EXPECT_TRUE(DecodeDeviceRecord(e, d)) << e.record;
  return d;
}

std::string NameBytes(const DeviceDescriptor& d) {
  return std::string(d.begin() + desc::kPartName,
                     d.begin() + desc::kPartName + desc::kPartNameSize);
}

TEST(DecodeDeviceRecord, S3F94C8ByteByByte) {
  DeviceDescriptor d = Filled(0xAA);
  ASSERT_TRUE(DecodeDeviceRecord(EntryNamed("S3F94C8"), d));
  const DeviceDescriptor expect = {0x00, 0x01,              // manufacturer code
                                   1,                       // SAM8
                                   50,   110,  110,         // VDD, default VPP, VPP ceiling
                                   0,    0,    0,           // variants, option flag
                                   0x00, 0x00, 0x1F, 0xFF,  // end address
                                   0,    0,    0,    0,     // second address
                                   0xAA, 0xAA, 0xAA,        // never written
                                   'S',  '3',  'F',  '9',  '4', 'C', '8', 0, 0,
                                   0,    0,    0,    0,    0,   0,   0,   0};
  for (std::size_t i = 0; i < kDescriptorSize; ++i) EXPECT_EQ(d[i], expect[i]) << "byte " << i;
}

struct DecodeCase {
  std::string_view device;
  uint16_t code;
  uint8_t type, vdd, vpp, ceiling, variantA, variantB, flag;
  uint32_t end, second;
  std::string_view name;  // 16 bytes
};

TEST(DecodeDeviceRecord, FieldsOfTheNotableRecords) {
  using namespace std::string_view_literals;
  const DecodeCase cases[] = {
      // OTP is tested before the core code.
      {"S3P9228", 1, 0, 50, 125, 50, 0, 0, 0, 0x1FFF, 0, "S3P9228\0\0\0\0\0\0\0\0\0"sv},
      {"S3P848A", 1, 0, 50, 125, 50, 0, 0, 0, 0xBFFF, 0, "S3P848A\0\0\0\0\0\0\0\0\0"sv},
      // Default VPP 12.5 V above a 5.0 V ceiling.
      {"S3F9488", 1, 1, 50, 125, 50, 0, 0, 0, 0x1FFF, 0, "S3F9488\0\0\0\0\0\0\0\0\0"sv},
      {"S3F80J9", 1, 1, 33, 33, 33, 0, 0, 0, 0x7FFF, 0, "S3F80J9\0\0\0\0\0\0\0\0\0"sv},
      {"S3F80KB", 1, 1, 33, 33, 33, 0, 0, 0, 0xEFFF, 0, "S3F80KB\0\0\0\0\0\0\0\0\0"sv},
      {"S3FI1BG", 1, 6, 50, 50, 50, 0, 0, 0, 0x5FFFF, 0, "S3FI1BG\0\0\0\0\0\0\0\0\0"sv},
      // Both CalmRISC core codes.
      {"S3FK11F", 1, 2, 33, 125, 33, 0, 0, 0, 0x3FFFF, 0, "S3FK11F\0\0\0\0\0\0\0\0\0"sv},
      {"S3FC11B", 1, 2, 33, 125, 33, 0, 0, 0, 0xFFFF, 0, "S3FC11B\0\0\0\0\0\0\0\0\0"sv},
      {"S3F4A0K", 1, 3, 50, 50, 50, 0, 0, 0, 0xFFFFF, 0, "S3F4A0K\0\0\0\0\0\0\0\0\0"sv},
      // Byte 6 is the second variant column, byte 7 the first.
      {"S3FN4RB", 1, 4, 33, 33, 33, 2, 0, 0, 0xFFFF, 0, "S3FN4RB\0\0\0\0\0\0\0\0\0"sv},
      {"S3FN21D", 1, 4, 50, 50, 50, 1, 0, 0, 0x1FFFF, 0, "S3FN21D\0\0\0\0\0\0\0\0\0"sv},
      {"S3FMA1U", 1, 5, 33, 33, 33, 2, 2, 0, 0x17FFFF, 0, "S3FMA1U\0\0\0\0\0\0\0\0\0"sv},
      {"S3FMA1G", 1, 5, 33, 33, 33, 2, 1, 0, 0x5FFFF, 0, "S3FMA1G\0\0\0\0\0\0\0\0\0"sv},
      // "E1": only its digit counts.
      {"S3FM04D", 1, 5, 33, 33, 33, 1, 0, 1, 0x1FFFF, 0, "S3FM04D\0\0\0\0\0\0\0\0\0"sv},
      {"S3FM43C", 1, 5, 33, 33, 33, 1, 0, 1, 0x17FFF, 0, "S3FM43C\0\0\0\0\0\0\0\0\0"sv},
      {"MB9AF132K/L", 2, 1, 33, 33, 33, 1, 2, 1, 0x1FFFF, 0x700, "MB9AF132K/L\0\0\0\0\0"sv},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.device);
    const DeviceDescriptor d = Decode(EntryNamed(c.device));
    EXPECT_EQ(DescriptorManufacturerCode(d), c.code);
    EXPECT_EQ(d[desc::kDeviceType], c.type);
    EXPECT_EQ(d[desc::kVdd], c.vdd);
    EXPECT_EQ(d[desc::kDefaultVpp], c.vpp);
    EXPECT_EQ(d[desc::kVppCeiling], c.ceiling);
    EXPECT_EQ(d[desc::kVariantA], c.variantA);
    EXPECT_EQ(d[desc::kVariantB], c.variantB);
    EXPECT_EQ(d[desc::kOptionFlag], c.flag);
    EXPECT_EQ(DescriptorEndAddress(d), c.end);
    EXPECT_EQ(DescriptorSecondAddress(d), c.second);
    EXPECT_EQ(NameBytes(d), c.name);
    EXPECT_EQ(d[desc::kNameTerminator], 0);
  }
}

// The device type each core's records must decode to; the S3P parts are one-time programmable.
uint8_t ExpectedType(int manufacturer, int core, std::string_view record) {
  if (manufacturer == 1) return kDeviceTypeFm3;
  if (record.starts_with("S3P")) return kDeviceTypeOtpOrUnknown;
  constexpr uint8_t kByCore[] = {kDeviceTypeSam8,     kDeviceTypeSam8, kDeviceType8051,
                                 kDeviceTypeCalmRisc, kDeviceTypeArm7, kDeviceTypeCortexM0,
                                 kDeviceTypeCortexM3};
  return kByCore[core];
}

TEST(DecodeDeviceRecord, EveryCatalogueRecord) {
  const std::set<std::string_view> flagged = {"S3FM04D", "S3FM43C"};
  int decoded = 0;
  for (int m = 0; m < ManufacturerCount(); ++m)
    for (int c = 0; c < CoreCount(m); ++c)
      for (int p = 0; p < ProductCount(m, c); ++p) {
        const DeviceListEntry e = *CatalogueEntry(m, c, p);
        SCOPED_TRACE(e.record);
        DeviceDescriptor d = Filled(0x20);
        ASSERT_TRUE(DecodeDeviceRecord(e, d));
        ++decoded;
        EXPECT_EQ(DescriptorManufacturerCode(d), m == 0 ? 1 : 2);
        EXPECT_EQ(d[desc::kDeviceType], ExpectedType(m, c, e.record));
        EXPECT_TRUE(d[desc::kVdd] == 33 || d[desc::kVdd] == 50);
        EXPECT_NE(VppIndexForValue(d[desc::kDefaultVpp]), -1) << "default VPP is in the list";
        EXPECT_LE(d[desc::kVppCeiling], d[desc::kDefaultVpp]);
        if (m == 0) {
          EXPECT_EQ(d[desc::kOptionFlag], flagged.count(DisplayName(e)) ? 1 : 0);
        }
        // Every part ends on a 2 KiB boundary; a misread hex digit breaks that.
        EXPECT_EQ((DescriptorEndAddress(d) + 1) % 0x800, 0u) << std::hex << DescriptorEndAddress(d);
        EXPECT_GE(DescriptorEndAddress(d), 0xFFFu);
        // The name round-trips: zeros back to blanks give the record's first 16 columns.
        std::string name = NameBytes(d);
        for (char& ch : name) {
          EXPECT_NE(ch, ' ');
          if (ch == 0) ch = ' ';
        }
        EXPECT_EQ(name, e.record.substr(0, 16));
        EXPECT_TRUE(name.starts_with(DisplayName(e)));
        EXPECT_EQ(d[desc::kNameTerminator], 0);
      }
  EXPECT_EQ(decoded, 65);
}

TEST(DecodeDeviceRecord, EmptyManufacturerLeavesTheDescriptorAlone) {
  DeviceDescriptor d = Filled(0x5A);
  DeviceListEntry e = EntryNamed("S3F94C8");
  e.manufacturer.clear();
  EXPECT_FALSE(DecodeDeviceRecord(e, d));
  EXPECT_EQ(d, Filled(0x5A));
  EXPECT_FALSE(DecodeDeviceRecord(DeviceListEntry{}, d));
  EXPECT_EQ(d, Filled(0x5A));
}

TEST(DecodeDeviceRecord, UnknownManufacturerClearsOnlyTheHead) {
  for (std::string_view text : {"Samsung", "  samsung    ", "  Samsung   ", "x"}) {
    DeviceListEntry e = EntryNamed("S3F94C8");
    e.manufacturer = text;
    DeviceDescriptor d = Filled(0x5A);
    EXPECT_TRUE(DecodeDeviceRecord(e, d)) << text;
    DeviceDescriptor expect = Filled(0x5A);
    expect[0] = expect[1] = expect[2] = expect[3] = 0;
    EXPECT_EQ(d, expect) << text;
  }
}

TEST(DecodeDeviceRecord, FujitsuTypeFollowsTheCoreText) {
  DeviceListEntry e = EntryNamed("MB9AF132K/L");
  for (std::string_view core : {"FM3 Family", "", "S3F9XXX     "}) {
    e.core = core;
    const DeviceDescriptor d = Decode(e);
    EXPECT_EQ(DescriptorManufacturerCode(d), 2);
    EXPECT_EQ(d[desc::kDeviceType], 0) << core;
    EXPECT_EQ(DescriptorEndAddress(d), 0x1FFFFu);
  }
}

// Replaces columns of a record, keeping its length.
std::string Patch(std::string record, std::size_t column, std::string_view text) {
  record.replace(column, text.size(), text);
  return record;
}

TEST(DecodeDeviceRecord, FieldsReadAsTheCLibraryReadsThem) {
  const std::string base = std::string(*DeviceRecord(0, 0, 3));
  struct Case {
    std::size_t column;
    std::string_view text;
    std::size_t byte;
    uint8_t value;
  };
  const Case decimal[] = {
      {22, "  ", desc::kVdd, 0},
      {22, " 5", desc::kVdd, 5},
      {22, "5 ", desc::kVdd, 5},
      {22, "\t9", desc::kVdd, 9},
      {22, "+7", desc::kVdd, 7},
      {22, "-1", desc::kVdd, 0xFF},
      {22, "x5", desc::kVdd, 0},
      {22, "5x", desc::kVdd, 5},
      {25, "050", desc::kDefaultVpp, 50},
      {25, "0x1", desc::kDefaultVpp, 0},
      {25, "300", desc::kDefaultVpp, 300 & 0xFF},
      {33, " -2", desc::kVppCeiling, 0xFE},
      {40, "09", desc::kVariantB, 9},
      {43, "10", desc::kVariantA, 10},
      {55, "E1", desc::kOptionFlag, 1},
      {55, "EE", desc::kOptionFlag, 0},
      {55, "19", desc::kOptionFlag, 9},  // column 55 is not part of the flag
  };
  for (const Case& c : decimal) {
    const DeviceDescriptor d =
        Decode({std::string(kSamsungText), "S3F9XXX     ", Patch(base, c.column, c.text)});
    EXPECT_EQ(d[c.byte], c.value) << "\"" << c.text << "\" at column " << c.column;
  }

  struct HexCase {
    std::string_view text;
    uint32_t value;
  };
  const HexCase hex[] = {
      {"00001FFF", 0x1FFF},     {"0000ffff", 0xFFFF},     {"  001FFF", 0x1FFF},
      {"0x001FFF", 0x1FFF},     {"001FFFZZ", 0x1FFF},     {"        ", 0},
      {"FFFFFFFF", 0xFFFFFFFF}, {"-0000001", 0xFFFFFFFF}, {"G0001FFF", 0},
  };
  for (const HexCase& c : hex) {
    const DeviceDescriptor d =
        Decode({std::string(kSamsungText), "S3F9XXX     ", Patch(base, 46, c.text)});
    EXPECT_EQ(DescriptorEndAddress(d), c.value) << "\"" << c.text << "\"";
  }
  // A field ends at its last column even when digits follow the separator.
  const DeviceDescriptor d =
      Decode({std::string(kSamsungText), "S3F9XXX     ", Patch(Patch(base, 24, "1"), 28, "2")});
  EXPECT_EQ(d[desc::kVdd], 50);
  EXPECT_EQ(d[desc::kDefaultVpp], 110);
}

TEST(DecodeDeviceRecord, ShortRecordsReadNothingPastTheirEnd) {
  const std::string samsung(*DeviceRecord(0, 6, 1));
  for (std::size_t length : {0u, 5u, 16u, 23u, 30u, 50u, 56u}) {
    const std::string record = samsung.substr(0, length);
    SCOPED_TRACE(length);
    const DeviceDescriptor d = Decode({std::string(kSamsungText), "Cortex M3   ", record});
    EXPECT_EQ(DescriptorManufacturerCode(d), 1);
    EXPECT_EQ(d[desc::kOptionFlag], 0) << "column 56 is missing";
    EXPECT_EQ(d[desc::kVppCeiling], length > 33 ? 33 : 0);
    std::string name = std::string("S3FM04D").substr(0, std::min<std::size_t>(length, 7));
    name.resize(16, '\0');
    EXPECT_EQ(NameBytes(d), name);
  }
  const std::string fujitsu(*DeviceRecord(1, 0, 0));
  for (std::size_t length : {0u, 3u, 20u, 40u}) {
    SCOPED_TRACE(length);
    const DeviceDescriptor d =
        Decode({std::string(kFujitsuText), std::string(kFm3CoreText), fujitsu.substr(0, length)});
    EXPECT_EQ(DescriptorManufacturerCode(d), 2);
  }
  // Fewer than eight characters: the end address comes from what there is.
  const DeviceDescriptor d = Decode({std::string(kFujitsuText), std::string(kFm3CoreText), "1F"});
  EXPECT_EQ(DescriptorEndAddress(d), 0x1Fu);
}

}  // namespace
}  // namespace ordevan
