/*
 * Checks how a choice from the device list turns into a decoded descriptor, supply indexes, a
 * device type and rules for the program options. Entries come from EntryNamed, sometimes altered,
 * and pass through DecodeSelectedDevice or SelectDevice. The option rules that come back are then
 * run by ApplyOptionRules over arrays of values and enabled flags, and Bits turns those arrays
 * into strings to compare. Each test builds its own entries, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CatalogueFinder.h"
#include "catalogue/DeviceSelection.h"

namespace ordevan {
namespace {

using testing::EntryNamed;
using Values = std::array<int, option_bit::kCount>;
using Flags = std::array<bool, option_bit::kCount>;

// Option states as a string in option-bit order: chip erase, verification, blank checking,
// read protection, JTAG protection, hard lock, SMART.
template <typename Array>
std::string Bits(const Array& a) {
  std::string s;
  // Any non-zero value prints as 1, so the same loop serves the int values and the bool flags.
  for (auto v : a) s += v ? '1' : '0';
  return s;
}

TEST(DecodeSelectedDevice, NeedsASelectedNonEmptyEntry) {
  const std::vector<DeviceListEntry> entries = {EntryNamed("S3F94C8"), DeviceListEntry{}};
  DeviceDescriptor d;
  // A recognisable fill, so a refused decode that wrote even part of the descriptor would differ
  // from the copy.
  d.fill(0x5A);
  const DeviceDescriptor untouched = d;
  // The list holds two entries: 1 is the empty one, 2 lies just past the end, 5 further out, and
  // the negative values lie before the start.
  for (int selected : {-1, 1, 2, 5, -100}) {
    EXPECT_FALSE(DecodeSelectedDevice(entries, selected, d)) << selected;
    EXPECT_EQ(d, untouched) << selected;
  }
  EXPECT_FALSE(DecodeSelectedDevice({}, 0, d));
  ASSERT_TRUE(DecodeSelectedDevice(entries, 0, d));
  // Starts from the same fill as d did, so bytes the decoder might leave alone compare equal as
  // well.
  DeviceDescriptor direct = untouched;
  ASSERT_TRUE(DecodeDeviceRecord(entries[0], direct));
  EXPECT_EQ(d, direct);
  EXPECT_FALSE(SelectDevice(entries, -1));
  EXPECT_FALSE(SelectDevice(entries, 1));
}

TEST(SelectDevice, SelectorsFollowTheDevice) {
  struct Case {
    std::string_view device;
    std::string_view vdd, vpp;
    std::optional<uint8_t> deviceType;
  };
  const Case cases[] = {
      {"S3F94C8", "5.0V", "11.0V", 1},
      {"S3F9488", "5.0V", "12.5V", 1},  // default VPP above its ceiling
      {"S3F80J9", "3.3V", "3.3V", 1},
      {"S3F84K4", "5.0V", "12.0V", 1},
      {"S3F82NB", "5.0V", "5.0V", 1},
      {"S3P9228", "5.0V", "12.5V", 0},
      {"S3FI1BG", "5.0V", "5.0V", 6},
      {"S3FMA1U", "3.3V", "3.3V", 5},
      {"MB9AF132K/L", "3.3V", "3.3V", std::nullopt},  // the current device type stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // The device under test stands second, so a selection that ignored the index would decode the
    // wrong entry.
    const std::vector<DeviceListEntry> entries = {EntryNamed("S3F4A0K"), EntryNamed(c.device)};
    const auto sel = SelectDevice(entries, 1);
    ASSERT_TRUE(sel);
    ASSERT_TRUE(sel->vddIndex && sel->vppIndex);
    EXPECT_EQ(VddList()[*sel->vddIndex], c.vdd);
    // A present index can still be negative, and that would read outside the list on the next
    // check.
    ASSERT_GE(*sel->vppIndex, 0);
    EXPECT_EQ(VppList()[*sel->vppIndex], c.vpp);
    EXPECT_EQ(sel->currentDeviceType, c.deviceType);
    EXPECT_EQ(sel->optionFlag, sel->descriptor[desc::kOptionFlag]);
  }
}

TEST(SelectDevice, UnknownManufacturerChangesNothing) {
  DeviceListEntry e = EntryNamed("S3F94C8");
  // The leading blanks alone make the manufacturer unknown. The record still decodes, so a
  // selection comes back, but without selectors, device type or option changes.
  e.manufacturer = "  Samsung";
  const auto sel = SelectDevice(std::span(&e, 1), 0);
  ASSERT_TRUE(sel);
  EXPECT_FALSE(sel->vddIndex);
  EXPECT_FALSE(sel->vppIndex);
  EXPECT_FALSE(sel->currentDeviceType);
  EXPECT_EQ(sel->options, OptionRules{});
}

TEST(SelectDevice, ProgramOptionsByDeviceTypeAndFlag) {
  struct Case {
    std::string_view device;
    // From all options set and enabled, then from all cleared and disabled.
    std::string_view checkedFromOn, enabledFromOn, checkedFromOff, enabledFromOff;
  };
  // An option that ends the same from both starts is forced; one that differs is left as it was.
  // For S3P9228, chip erase is 0 in both checked strings and so forced off, verification is 1 in
  // both and forced on, and blank checking goes 1 and 0, so its value stays while its enabled
  // flag, 1 in both, is forced on.
  const Case cases[] = {
      {"S3P9228", "0111010", "0111010", "0100000", "0111000"},      // type 0
      {"S3F94C8", "1111011", "1111011", "1100000", "1111001"},      // type 1
      {"S3FC11B", "1111011", "1111011", "1100000", "1111001"},      // type 2
      {"S3F4A0K", "1111111", "1111111", "1100000", "1111101"},      // type 3: JTAG offered
      {"S3FN21D", "1111111", "1111111", "1100000", "1111101"},      // type 4
      {"S3FM02G", "1111111", "1111111", "1100000", "1111101"},      // type 5, no option flag
      {"S3FM04D", "1111110", "1111110", "1100000", "1111100"},      // type 5, option flag
      {"S3FM43C", "1111110", "1111110", "1100000", "1111100"},      // type 5, option flag
      {"S3FI1BG", "1111011", "1111011", "1100000", "1111001"},      // type 6
      {"MB9AF132K/L", "1110010", "1110010", "0000000", "0000000"},  // second manufacturer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const DeviceListEntry e = EntryNamed(c.device);
    const auto sel = SelectDevice(std::span(&e, 1), 0);
    ASSERT_TRUE(sel);
    Values checked;
    Flags enabled;
    checked.fill(1);
    enabled.fill(true);
    ApplyOptionRules(sel->options, checked, enabled);
    EXPECT_EQ(Bits(checked), c.checkedFromOn);
    EXPECT_EQ(Bits(enabled), c.enabledFromOn);
    // ApplyOptionRules writes into the arrays, so both are refilled before the second run.
    checked.fill(0);
    enabled.fill(false);
    ApplyOptionRules(sel->options, checked, enabled);
    EXPECT_EQ(Bits(checked), c.checkedFromOff);
    EXPECT_EQ(Bits(enabled), c.enabledFromOff);
  }
}

TEST(SelectDevice, SamsungRulesForTypesOutsideTheCatalogue) {
  // Types 7 and up never come from a record; they are treated like any other non-zero type.
  EXPECT_EQ(SamsungOptionRules(7, 0), SamsungOptionRules(kDeviceTypeSam8, 0));
  // Flag 2 instead of 1 shows that the test is for non-zero and not for one particular value.
  EXPECT_EQ(SamsungOptionRules(kDeviceTypeArm7, 2)[option_bit::kSmartOption],
            (OptionRule{Change::kOff, Change::kOff}))
      << "any non-zero option flag withdraws SMART Option";
  EXPECT_EQ(SamsungOptionRules(kDeviceTypeArm7, 0)[option_bit::kAutoHardLock], OptionRule{});
}

}  // namespace
}  // namespace ordevan
