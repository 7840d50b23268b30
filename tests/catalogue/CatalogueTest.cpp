/*
 * Pins down the device catalogue and the voltage lists behind the device selection. Devices are
 * reached by three zero-based indexes (manufacturer, core, product), and an index outside its
 * table gives an empty result or a count of 0. The texts are compared with their padding, because
 * the selector's item lines are built from them and the columns depend on it. The voltage tests
 * check the conversion between list positions and values in tenths of a volt.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/CatalogueFinder.h"
#include "catalogue/Catalogue.h"

namespace ordevan {
namespace {

using testing::EntryNamed;

TEST(Catalogue, TablesHoldTheListedCoresAndProducts) {
  struct CoreRow {
    int manufacturer, core;
    std::string_view text;
    int products;
  };
  const CoreRow rows[] = {
      {0, 0, "S3F9XXX     ", 4}, {0, 1, "S3F8XXX     ", 36}, {0, 2, "8051        ", 1},
      {0, 3, "Calm        ", 9}, {0, 4, "ARM         ", 4},  {0, 5, "Cortex M0   ", 5},
      {0, 6, "Cortex M3   ", 5}, {1, 0, "FM3 Family  ", 1},
  };
  ASSERT_EQ(ManufacturerCount(), 2);
  EXPECT_EQ(ManufacturerText(0), "  Samsung    ");
  EXPECT_EQ(ManufacturerText(1), "  Fujitsu    ");
  EXPECT_EQ(CoreCount(0), 7);
  EXPECT_EQ(CoreCount(1), 1);
  int total = 0;
  for (const CoreRow& r : rows) {
    EXPECT_EQ(CoreText(r.manufacturer, r.core), r.text);
    EXPECT_EQ(ProductCount(r.manufacturer, r.core), r.products) << r.text;
    total += ProductCount(r.manufacturer, r.core);
  }
  // The sum of the rows: 4 + 36 + 1 + 9 + 4 + 5 + 5 for the first manufacturer and 1 for the
  // second.
  EXPECT_EQ(total, 65);
}

TEST(Catalogue, RecordsAreTheListedTexts) {
  EXPECT_EQ(DeviceRecord(0, 0, 3), "S3F94C8         /SAM8/50/110/MTP/110/NS/  /  /00001FFF/  ");
  EXPECT_EQ(DeviceRecord(0, 1, 35), "S3F8S8B         /SAM8/50/050/MTP/050/NS/  /  /0000FFFF/  ");
  EXPECT_EQ(DeviceRecord(0, 6, 1), "S3FM04D         /CXM3/33/033/MTP/033/NS/  /01/0001FFFF/E1");
  // The second manufacturer's records have other fields after the name. The name itself contains a
  // slash, so it has to be taken by its 16-character width and not up to the first '/'.
  EXPECT_EQ(DeviceRecord(1, 0, 0), "MB9AF132K/L     /33/01/02/01/00000700/0001FFFF");
  std::set<std::string_view> names;
  for (int m = 0; m < ManufacturerCount(); ++m)
    for (int c = 0; c < CoreCount(m); ++c)
      for (int p = 0; p < ProductCount(m, c); ++p)
        names.insert(DisplayName(m, *DeviceRecord(m, c, p)));
  // As many distinct names as products, so no two devices share one, even across manufacturers.
  EXPECT_EQ(names.size(), 65u) << "every device has its own name";
}

TEST(Catalogue, LookupsOutsideTheTablesFindNothing) {
  struct Triple {
    int m, c, p;
  };
  // Mostly one step outside a table: manufacturer 0 has cores 0 to 6, and its core 1 has products
  // 0 to 35. {1, 1, 0} shows that the core limit belongs to the manufacturer, since core 1 exists
  // under manufacturer 0.
  for (const Triple t : {Triple{-1, 0, 0}, Triple{2, 0, 0}, Triple{0, -1, 0}, Triple{0, 7, 0},
                         Triple{1, 1, 0}, Triple{0, 0, -1}, Triple{0, 0, 4}, Triple{0, 1, 36},
                         Triple{1, 0, 1}, Triple{0xFFFF, 0xFFFF, 0xFFFF}}) {
    EXPECT_FALSE(DeviceRecord(t.m, t.c, t.p)) << t.m << "," << t.c << "," << t.p;
    EXPECT_FALSE(CatalogueEntry(t.m, t.c, t.p)) << t.m << "," << t.c << "," << t.p;
  }
  EXPECT_FALSE(ManufacturerText(2));
  EXPECT_FALSE(CoreText(0, 7));
  EXPECT_EQ(CoreCount(5), 0);
  EXPECT_EQ(ProductCount(0, 9), 0);
}

TEST(Catalogue, EntryCopiesTheThreeTexts) {
  const auto entry = CatalogueEntry(0, 3, 4);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->manufacturer, "  Samsung    ");
  EXPECT_EQ(entry->core, "Calm        ");
  EXPECT_EQ(entry->record, "S3FC11B         /CAMF/33/125/MTP/033/NS/  /  /0000FFFF/  ");
}

TEST(Catalogue, ItemTextsOfTheDeviceSelector) {
  struct Row {
    std::string_view device;
    // The first manufacturer's names lose their padding, while the second's keep the full 16
    // characters.
    std::string display;
    std::string item;
  };
  const Row rows[] = {
      {"S3F94C8", "S3F94C8", "  Samsung         S3F9XXX          S3F94C8"},
      {"S3FM43C", "S3FM43C", "  Samsung         Cortex M3        S3FM43C"},
      {"MB9AF132K/L", "MB9AF132K/L     ", "  Fujitsu         FM3 Family       MB9AF132K/L     "},
  };
  for (const Row& r : rows) {
    const DeviceListEntry e = EntryNamed(r.device);
    EXPECT_EQ(DisplayName(e), r.display);
    // Manufacturer, core and name are joined with five spaces between them. "Samsung" is followed
    // by nine: four of its own padding and five of the gap. An empty entry therefore leaves ten.
    EXPECT_EQ(DeviceItemText(e), r.item);
  }
  EXPECT_EQ(DeviceItemText(DeviceListEntry{}), "          ")
      << "an empty entry keeps only the gaps";
}

TEST(VoltageLists, VddHasTwoEntries) {
  const auto vdd = VddList();
  ASSERT_EQ(vdd.size(), 2u);
  EXPECT_EQ(vdd[0], "3.3V");
  EXPECT_EQ(vdd[1], "5.0V");
  EXPECT_EQ(VddIndexForValue(33), 0);
  EXPECT_EQ(VddIndexForValue(50), 1);
  EXPECT_EQ(VddIndexForValue(0), 1) << "anything but 33 is 5.0V";
}

TEST(VoltageLists, VppCoversEveryTenthFrom3_3To12_5) {
  const auto vpp = VppList();
  // One entry per tenth from 33 to 125 makes 125 - 33 + 1 = 93, so the index is the value minus
  // 33: 50 gives 17, "5.0V".
  ASSERT_EQ(vpp.size(), 93u);
  struct Row {
    int index;
    std::string_view text;
  };
  for (const Row& r : {Row{0, "3.3V"}, Row{6, "3.9V"}, Row{7, "4.0V"}, Row{17, "5.0V"},
                       Row{67, "10.0V"}, Row{77, "11.0V"}, Row{87, "12.0V"}, Row{92, "12.5V"}})
    EXPECT_EQ(vpp[r.index], r.text) << r.index;
  for (int i = 0; i < 93; ++i) {
    EXPECT_EQ(VppIndexForValue(VppValueOfIndex(i)), i);
    // Text and value agree on every entry: no step missing, none doubled.
    EXPECT_EQ(int(std::stod(vpp[i]) * 10 + 0.5), i + 33) << vpp[i];
  }
  EXPECT_EQ(VppIndexForValue(125), 92);
  // Values just outside the range give -1, so a caller must check before indexing; the Vdd lookup
  // falls back to 5.0V instead.
  EXPECT_EQ(VppIndexForValue(32), -1);
  EXPECT_EQ(VppIndexForValue(126), -1);
}

}  // namespace
}  // namespace ordevan
