/*
 * Checks the conversions between hexadecimal text and bytes, addresses and checksums with tables
 * of accepted and refused texts, then the fixed-width output.
 */
#include "imagefiles/HexText.h"

#include <gtest/gtest.h>

#include <vector>

namespace ordevan {
namespace {

struct BytesCase {
  const char* text;
  // Given apart from the text because the two may differ: "1f2" with a count of 2 yields 0x1F,
  // while "12" with a count of 4 is refused.
  std::size_t count;
  std::size_t outSize;
  bool ok;
  std::vector<uint8_t> bytes;
};

TEST(HexTextToBytes, ConvertsPairsAndRefusesTheRest) {
  const BytesCase cases[] = {
      {"0123456789abcdef", 16, 8, true, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"ABCDEF", 6, 3, true, {0xAB, 0xCD, 0xEF}},
      {"1f2", 2, 1, true, {0x1F}},           // only count characters are looked at
      {"", 0, 0, true, {}},
      {"1g", 2, 1, false, {}},               // not a digit
      {"12 4", 4, 2, false, {}},             // a blank is not a digit
      {"0x12", 4, 2, false, {}},
      {"123", 3, 2, false, {}},              // half a byte
      {"12", 4, 2, false, {}},               // count past the text
      {"1234", 4, 1, false, {}},             // destination too small
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.outSize, 0x55);
    EXPECT_EQ(HexTextToBytes(c.text, c.count, out), c.ok) << c.text;
    // The destination is compared only on success; what a refused conversion leaves in it is not
    // fixed here.
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

// Short texts read as if filled with zeros on the left, so "1f" is 0x1F and not 0x1F000000.
TEST(AddressText, RightAlignsIntoEightDigits) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"", 0u},
      {"1f", 0x1Fu},
      {"100", 0x100u},
      {"0001000F", 0x1000Fu},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"deadBEEF", 0xDEADBEEFu},
      {"123456789", std::nullopt},  // nine digits do not fit
      {"12 4", std::nullopt},
      {"-1", std::nullopt},
      {"G", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressTextToNumber(c.text), c.value) << c.text;
}

// Addresses are padded to eight digits and checksums to four, so 0xA becomes "000A".
TEST(AddressText, WritesEightUpperCaseDigits) {
  EXPECT_EQ(AddressToText(0), "00000000");
  EXPECT_EQ(AddressToText(0x1F), "0000001F");
  EXPECT_EQ(AddressToText(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(ChecksumToText(0xA), "000A");
  EXPECT_EQ(ChecksumToText(0xF000), "F000");
}


}  // namespace
}  // namespace ordevan
