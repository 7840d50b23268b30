/*
 * Checks the application and FPGA images the program carries. Their lengths must match exactly,
 * and an image that reports itself as generated must equal what standin::Fill makes again from the
 * same seed and marker. The last test looks only at the generator, so it runs whichever images are
 * built in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "firmware/CarriedImages.h"
#include "firmware/StandInImage.h"

namespace ordevan {
namespace {

TEST(CarriedImages, HaveTheLengthsTheUnitExpects) {
  EXPECT_EQ(ApplicationImage().size(), 260840u);
  EXPECT_EQ(FpgaImage().size(), 149554u);
}

TEST(CarriedImages, StandInsAreTheDeterministicBytes) {
  struct Case {
    const char* name;
    std::span<const uint8_t> image;
    bool standIn;
    uint32_t seed;
    std::string_view marker;
  };
  const Case cases[] = {
      {"application", ApplicationImage(), ApplicationImageIsStandIn(), standin::kApplicationSeed,
       standin::kApplicationMarker},
      {"fpga", FpgaImage(), FpgaImageIsStandIn(), standin::kFpgaSeed, standin::kFpgaMarker},
  };
  int checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.standIn) continue;  // the maker's image: nothing of ours to compare with
    // Sized from the image, so the three-iterator std::equal below cannot read past the end of
    // expected.
    std::vector<uint8_t> expected(c.image.size());
    standin::Fill(c.seed, c.marker, expected);
    EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), expected.begin()));
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "both images are the maker's";
}

TEST(CarriedImages, StandInsDifferAndAreNotFilling) {
  std::vector<uint8_t> app(4096), fpga(4096);
  standin::Fill(standin::kApplicationSeed, standin::kApplicationMarker, app);
  standin::Fill(standin::kFpgaSeed, standin::kFpgaMarker, fpga);
  EXPECT_NE(app, fpga);
  // Blocks of 0xFF would hide a console that sends filling instead of image bytes.
  int blanks = 0;
  for (uint8_t b : app) blanks += b == 0xFF;
  // Evenly spread bytes would hold about 4096 / 256 = 16 values of 0xFF, so 64 leaves ample room.
  EXPECT_LT(blanks, 64);
}

}  // namespace
}  // namespace ordevan
