/*
 * Checks the image checksum at three levels: a plain byte sum, a 16-bit sum over an address range
 * where addresses past the image count as 0xFF, and the whole operation on an image file. The
 * range sum is compared with hand-worked values and with a slow walk in 16-byte blocks that serves
 * as the model. The fixture writes a four-byte image and records what reaches the sink, so its
 * tests can judge log, progress and state together.
 */
#include "imagefiles/FileChecksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "ImageTestSupport.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

using testing::ReadFile;
using testing::RecordingSink;
using testing::WriteFile;

const std::vector<uint8_t> kFour = {0x01, 0x02, 0x03, 0x04};

TEST(ImageChecksum, SumsTheRangeWithBlankPastTheImage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t start, end;
    uint16_t sum;
  };
  // Both ends are inclusive and only the low 16 bits are kept: 0 to 7 over four bytes is 0x0A + 4
  // * 0xFF = 0x0406, and 0x1000 blank bytes give 0xFF000, kept as 0xF000.
  const Case cases[] = {
      {"whole image", kFour, 0, 3, 0x000A},
      {"inner bytes", kFour, 1, 2, 0x0005},
      {"past the end", kFour, 0, 7, 0x0406},
      {"one byte", kFour, 2, 2, 0x0003},
      {"one byte past the end", kFour, 9, 9, 0x00FF},
      {"0x1000 blank bytes", std::vector<uint8_t>(0x1000, 0xFF), 0, 0xFFF, 0xF000},
      {"0x20000 blank bytes", std::vector<uint8_t>(0x20000, 0xFF), 0, 0x1FFFF, 0x0000},
      // 0x0A plus 0xFF for each of the 2^32 - 4 addresses past the image.
      {"to the top of the address space", kFour, 0, 0xFFFFFFFF, 0xFC0E},
      {"no image bytes at all", {}, 0x10, 0x1F, 0x0FF0},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageChecksum(c.image, c.start, c.end), c.sum) << c.name;
}

// The walk as the operator's indicator sees it, done literally block by block.
struct Walk {
  uint16_t sum = 0;
  std::vector<int> percents;
};
// Blocks are counted from address 0, not from start, so those wholly below start add nothing to
// the sum yet still move the percentage.
Walk LiteralWalk(const std::vector<uint8_t>& image, uint32_t start, uint32_t end) {
  Walk w;
  int shown = -1;
  // The counters are 64 bits wide: with end at 0xFFFFFFFF a 32-bit b would wrap to 0 and the loop
  // would not finish.
  for (uint64_t b = 0; b <= end; b += 16) {
    for (uint64_t a = b; a < b + 16; ++a) {
      if (a < start) continue;
      if (a > end) break;
      w.sum = uint16_t(w.sum + (a < image.size() ? image[a] : 0xFF));
    }
    // Progress is measured at the last address before the block. With end 0xFFF the block at 0x30
    // gives 47 * 100 / 4095 = 1 and the last block, at 0xFF0, gives 99. An end of 0 is set apart
    // to avoid dividing by zero.
    const uint64_t p = b == 0 ? 0 : b - 1;
    const int percent = end == 0 ? 100 : int(p * 100 / end);
    if (percent != shown) w.percents.push_back(shown = percent);
  }
  return w;
}

TEST(ImageChecksum, MatchesTheBlockWalkAndItsProgress) {
  std::mt19937 random(1234);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> image(random() % 700);
    for (auto& b : image) b = uint8_t(random());
    const uint32_t start = random() % 900;
    const uint32_t end = start + random() % (i < 200 ? 40 : 3000);
    Walk fast;
    fast.sum = *ImageChecksum(image, start, end, [&](int p) { fast.percents.push_back(p); });
    const Walk literal = LiteralWalk(image, start, end);
    ASSERT_EQ(fast.sum, literal.sum) << start << ".." << end << " of " << image.size();
    ASSERT_EQ(fast.percents, literal.percents) << start << ".." << end;
  }
}

// The range is a single block of 16 blank addresses, but the percentages still run from 0 to 99
// because they count from address 0.
TEST(ImageChecksum, WalkToTheTopEndsWithoutWrapping) {
  std::vector<int> percents;
  EXPECT_EQ(ImageChecksum(kFour, 0xFFFFFFF0, 0xFFFFFFFF, [&](int p) { percents.push_back(p); }),
            uint16_t(16 * 0xFF));
  std::vector<int> all(100);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(percents, all);  // 99 % after the block at 0xFFFFFFF0, and no block after it
}

TEST(ByteSum, AddsEveryByte) {
  std::vector<uint8_t> bytes(5000);
  std::mt19937 random(7);
  for (auto& b : bytes) b = uint8_t(random());
  // Lengths just below, at and just above 8 and 1024 would expose a sum that works in groups and
  // mishandles the remainder.
  for (std::size_t n : {0, 1, 7, 8, 9, 1023, 1024, 1025, 5000}) {
    const uint32_t expected = std::accumulate(bytes.begin(), bytes.begin() + long(n), 0u);
    EXPECT_EQ(ByteSum({bytes.data(), n}), expected) << n;
  }
  const std::vector<uint8_t> full(1 << 20, 0xFF);
  EXPECT_EQ(ByteSum(full), (1u << 20) * 0xFF);
}

class ComputeFileChecksumTest : public ::testing::Test {
 protected:
  ComputeFileChecksumTest() {
    state_.imageFilePath = (dir_.Path() / "corvexa.bin").string();
    WriteFile(state_.imageFilePath, kFour);
    sink_.texts = &texts_;
  }
  // Sets the controls afresh on each call but keeps the sink's log and events, so a test that
  // calls it repeatedly has to clear those itself.
  bool Compute(const char* start, const char* end) {
    sink_.controls = {start, end, "OLD"};
    return ComputeFileChecksum(state_, texts_, sink_);
  }

  ordevan::testing::TempDir dir_;
  ImageState state_;
  DataInformationTexts texts_;
  RecordingSink sink_;
};

TEST_F(ComputeFileChecksumTest, RangePastTheImageLeavesItUnchanged) {
  EXPECT_TRUE(Compute("0", "7"));
  EXPECT_EQ(state_.fileChecksum, 0x0406);
  EXPECT_EQ(state_.checksumRangeStart, 0u);
  EXPECT_EQ(state_.checksumRangeEnd, 7u);
  // The data end follows the requested range although the file's last byte is at address 3; the
  // blank bytes exist only in the sum.
  EXPECT_EQ(state_.dataEndAddress, 7u);
  EXPECT_EQ(ReadFile(state_.imageFilePath), kFour);
  EXPECT_EQ(sink_.log, std::vector<std::string>{"File Checksum.."});
  EXPECT_EQ(sink_.Progress(),
            (std::vector<std::string>{"begin Checksum    ", "pos 0 Checksum  0%", "end"}));
  EXPECT_EQ(sink_.controls.checksum, "OLD");  // the callers write the text
}

// Each text is 12 characters wide, the opening one included, so one-digit percentages carry an
// extra blank.
TEST_F(ComputeFileChecksumTest, ProgressTextsKeepTheirWidth) {
  WriteFile(state_.imageFilePath, std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_TRUE(Compute("00000000", "00000FFF"));
  EXPECT_EQ(state_.fileChecksum, 0xF000);
  const auto progress = sink_.Progress();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[1], "pos 0 Checksum  0%");
  EXPECT_EQ(progress[2], "pos 1 Checksum  1%");
  EXPECT_NE(std::find(progress.begin(), progress.end(), "pos 9 Checksum  9%"), progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(), "pos 10 Checksum 10%"), progress.end());
  EXPECT_EQ(progress[progress.size() - 2], "pos 99 Checksum 99%");
  EXPECT_EQ(progress.back(), "end");
}

TEST_F(ComputeFileChecksumTest, BadTextsLogTheirErrorAndClearTheRange) {
  struct Case {
    const char* start;
    const char* end;
    std::vector<std::string> log;
    // True where the failure comes after progress has begun, which must then still be ended; the
    // other cases return before anything is logged or shown.
    bool progress;
  };
  const Case cases[] = {
      {"XYZ", "7", {"File Checksum..", "Error : Start Address"}, true},
      {"0", "7G", {"File Checksum..", "Error : End Address"}, true},
      {"123456789", "7", {"File Checksum..", "Error : Start Address"}, true},
      {"8", "7", {"File Checksum..", "Error : Address"}, true},
      {"", "7", {}, false},
      {"0", "", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    // The cases share one fixture, so the state is set to non-default values each time; otherwise
    // a reset that did not happen would go unnoticed.
    state_.fileChecksum = 0x1234;
    state_.checksumRangeStart = state_.checksumRangeEnd = 1;
    sink_.log.clear();
    sink_.events.clear();
    EXPECT_FALSE(Compute(c.start, c.end));
    EXPECT_EQ(sink_.log, c.log);
    EXPECT_EQ(state_.fileChecksum, 0);
    EXPECT_EQ(state_.checksumRangeStart, kNoChecksumRange);
    EXPECT_EQ(state_.checksumRangeEnd, kNoChecksumRange);
    const std::vector<std::string> progress =
        c.progress ? std::vector<std::string>{"begin Checksum    ", "end"}
                   : std::vector<std::string>{};
    EXPECT_EQ(sink_.Progress(), progress);
  }
}

// Unlike a bad address text, a missing image path clears the range but keeps the earlier checksum.
TEST_F(ComputeFileChecksumTest, WithoutAnImageNothingHappens) {
  state_.imageFilePath.clear();
  state_.fileChecksum = 0x1234;
  state_.checksumRangeStart = state_.checksumRangeEnd = 1;
  EXPECT_FALSE(Compute("0", "3"));
  EXPECT_EQ(state_.fileChecksum, 0x1234);
  EXPECT_EQ(state_.checksumRangeStart, kNoChecksumRange);
  EXPECT_TRUE(sink_.events.empty());
}

// The path is still set here, so the failure shows only after progress has begun, and no position
// is reported.
TEST_F(ComputeFileChecksumTest, VanishedImageIsNotASuccess) {
  std::filesystem::remove(state_.imageFilePath);
  EXPECT_FALSE(Compute("0", "3"));
  EXPECT_EQ(state_.checksumRangeStart, kNoChecksumRange);
  EXPECT_EQ(sink_.Progress(), (std::vector<std::string>{"begin Checksum    ", "end"}));
}

}  // namespace
}  // namespace ordevan
