/*
 * Feeds Intel HEX texts from memory to ReadHexImage and compares the verdict, the top address and
 * the resulting image with expected ones. Small helpers run one read and narrow its result to the
 * check or to the image bytes. One table of valid texts serves two tests, first read with the
 * default chunk and then in many chunk sizes, so both must agree on the same answers. The
 * remaining tests cover refused records, the size bound and a source that fails partway.
 */
#include "imagefiles/HexImage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ImageTestSupport.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Record;

// Length 0, address 0, type 1; the checksum FF brings the byte sum to 0x100, whose low byte is 0
// as the format demands.
const std::string kEof = ":00000001FF";

// The source is local, so each call reads the text from its start and the result is used after the
// source is gone.
HexRead Read(const std::string& text, std::size_t chunk = kDefaultHexChunk) {
  MemoryTextSource source(text);
  return ReadHexImage(source, chunk);
}

HexCheck Check(const std::string& text, std::size_t chunk = kDefaultHexChunk) {
  return Read(text, chunk).check;
}

// The image the way File Open takes it; nothing when the scan refuses the text.
std::optional<std::vector<uint8_t>> Image(const std::string& text,
                                          std::size_t chunk = kDefaultHexChunk) {
  const HexRead read = Read(text, chunk);
  // A valid verdict alone does not promise an image: top is 0 when nothing raised it, and the
  // image is absent when an overlapping record runs past the bound.
  if (read.check.result != HexCheckResult::kValid || read.check.top == 0 || !read.image) {
    return std::nullopt;
  }
  const auto bytes = read.image->Span();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Blank(std::size_t n) { return std::vector<uint8_t>(n, 0xFF); }

// Grows the image with 0xFF only when the data reach past its end, and later data overwrite
// earlier. Placing 16 bytes at 0x108 in an image of 0x110 bytes extends it to 0x118.
std::vector<uint8_t> Place(std::vector<uint8_t> image, std::size_t at,
                           const std::vector<uint8_t>& data) {
  if (image.size() < at + data.size()) image.resize(at + data.size(), 0xFF);
  std::copy(data.begin(), data.end(), image.begin() + long(at));
  return image;
}

std::string ToLower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::vector<uint8_t> kA = Bytes(16, 0x00);
const std::vector<uint8_t> kB = Bytes(16, 0x80);
// These constants are built from the ones above them, so their order in the file matters. The gap
// from 0x10 to 0xFF stays blank, and the end is 0x100 + 16 = 0x110.
const std::string kTwoBlocks = Lines({Record(0, 0x0000, kA), Record(0, 0x0100, kB), kEof});
const std::vector<uint8_t> kTwoBlocksImage = Place(Place(Blank(0x110), 0, kA), 0x100, kB);

struct ValidCase {
  const char* name;
  std::string text;
  // The end address found by the check. It can be lower than the image's size, since a record that
  // starts below top does not raise it.
  uint64_t top;
  std::vector<uint8_t> image;
};

// An address record counts its own two data bytes at the new base: upper address 1 gives 0x10000 +
// 2 = 0x10002. Sixteen bytes at 0x10000 then start below top and leave it, though the image grows
// to 0x10010. With segment 0x0800 top first becomes 0x8002, and the data at 0x8010 raise it to
// 0x8020.
std::vector<ValidCase> ValidCases() {
  return {
      {"two blocks, CR LF", kTwoBlocks, 0x110, kTwoBlocksImage},
      {"LF", Lines({Record(0, 0, kA), Record(0, 0x100, kB), kEof}, "\n"), 0x110, kTwoBlocksImage},
      {"CR", Lines({Record(0, 0, kA), Record(0, 0x100, kB), kEof}, "\r"), 0x110, kTwoBlocksImage},
      {"blanks and tabs between records",
       " \t" + Record(0, 0, kA) + "\t\f" + Record(0, 0x100, kB) + "\v  " + kEof, 0x110,
       kTwoBlocksImage},
      {"lower-case digits", ToLower(kTwoBlocks), 0x110, kTwoBlocksImage},
      {"no end record, no last line end", Record(0, 0, kA) + "\n" + Record(0, 0x100, kB), 0x110,
       kTwoBlocksImage},
      {"records after the end record are ignored",
       kTwoBlocks + Record(0, 0x200, kA) + "\n:zz\n", 0x110, kTwoBlocksImage},
      {"a token without colon ends the records",
       Lines({Record(0, 0, kA), Record(0, 0x100, kB), "garbage", Record(0, 0x300, kA)}), 0x110,
       kTwoBlocksImage},
      {"a record of length 0 ends the records",
       Lines({Record(0, 0, kA), Record(0, 0x100, kB), ":0000000000", Record(0, 0x300, kA)}),
       0x110, kTwoBlocksImage},
      {"type 0x20 is data", Lines({Record(0x20, 0, kA), Record(0x20, 0x100, kB), kEof}), 0x110,
       kTwoBlocksImage},
      {"types 0x03, 0x05, 0x22 carry no data",
       Lines({Record(0, 0, kA), Record(3, 0, {0, 0, 0, 0}), Record(0, 0x100, kB),
              Record(5, 0, {0, 0, 0, 0}), Record(0x22, 0, {1, 2}), kEof}),
       0x110, kTwoBlocksImage},
      // The address record raises top to 0x10002; the data below top leaves it there.
      {"type 0x04 record", Lines({Record(4, 0, {0x00, 0x01}), Record(0, 0, kA), kEof}), 0x10002,
       Place(Blank(0x10002), 0x10000, kA)},
      {"type 0x04 address field is ignored",
       Lines({Record(4, 0x1234, {0x00, 0x01}), Record(0, 0, kA), kEof}), 0x10002,
       Place(Blank(0x10002), 0x10000, kA)},
      {"type 0x02 segment 0x1000", Lines({Record(2, 0, {0x10, 0x00}), Record(0, 0, kA), kEof}),
       0x10002, Place(Blank(0x10002), 0x10000, kA)},
      // A segment is a paragraph number: 0x0800 is the base 0x8000, not 0.
      {"type 0x02 segment 0x0800",
       Lines({Record(0, 0, kA), Record(2, 0, {0x08, 0x00}), Record(0, 0x10, kB), kEof}), 0x8020,
       Place(Place(Blank(0x8020), 0, kA), 0x8010, kB)},
      // The second record starts below top, so the check leaves the end at 0x10F and the
      // conversion extends the image to hold it.
      {"overlapping record reaching past top",
       Lines({Record(0, 0x100, kA), Record(0, 0x108, kB), kEof}), 0x110,
       Place(Place(Blank(0x110), 0x100, kA), 0x108, kB)},
      {"a record of 255 bytes", Lines({Record(0, 1, Bytes(255, 7)), kEof}), 256,
       Place(Blank(256), 1, Bytes(255, 7))},
      {"an overlong token without colon ends the records",
       Lines({Record(0, 0, kA), Record(0, 0x100, kB), std::string(3000, 'x')}), 0x110,
       kTwoBlocksImage},
  };
}

TEST(HexReader, ReadsValidFiles) {
  for (const auto& c : ValidCases()) {
    const HexCheck check = Check(c.text);
    EXPECT_EQ(check.result, HexCheckResult::kValid) << c.name;
    EXPECT_EQ(check.top, c.top) << c.name;
    const auto image = Image(c.text);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(*image, c.image) << c.name;
  }
}

// The file arrives in chunks; a token cut by a chunk's end must read as if it were whole.
TEST(HexReader, ChunkBoundariesDoNotChangeTheResult) {
  for (const auto& c : ValidCases()) {
    // A record of 16 data bytes is 43 characters long, so 43, 44 and 45 end the first chunk after
    // the record, after its CR and after its LF. A chunk of 1 cuts at every possible place.
    for (std::size_t chunk : {1, 2, 3, 7, 16, 43, 44, 45, 100, 1023, 1024, 1025}) {
      EXPECT_EQ(Check(c.text, chunk).top, c.top) << c.name << " chunk " << chunk;
      const auto image = Image(c.text, chunk);
      ASSERT_TRUE(image) << c.name << " chunk " << chunk;
      EXPECT_EQ(*image, c.image) << c.name << " chunk " << chunk;
    }
  }
}

// A token that starts with a colon but is malformed makes the whole text invalid, whereas a token
// without a colon merely ends the records. In the length case the sum is correct (0x10 + 0xF0 =
// 0x100), so the 8 missing data bytes are the sole fault.
TEST(HexReader, RefusesBadRecords) {
  const std::string good = Record(0, 0, kA);
  std::string badSum = good;
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  std::string badDigit = good;
  badDigit[12] = 'G';
  const struct {
    const char* name;
    std::string record;
  } cases[] = {
      {"checksum error", badSum},
      {"non-hexadecimal digit", badDigit},
      {"odd number of digits", good.substr(0, good.size() - 1)},
      {"length runs past the token", ":10000000" + std::string(16, '0') + "F0"},
      {"two records run together", good + Record(0, 0x10, kB)},
      {"a stray character after the checksum", good + "0"},
      {"unknown type 0x06", Record(6, 0, {1, 2})},
      {"unknown type 0x21", Record(0x21, 0, {1, 2})},
      {"type 0x04 with one byte", Record(4, 0, {1})},
      {"type 0x02 with one byte", Record(2, 0, {1})},
      {"colon alone", ":"},
      {"one digit", ":1"},
      {"length not hexadecimal", ":G0000000"},
      {"no address or type", ":01"},
      {"over the token limit", ":10" + std::string(kMaxHexTokenLength, '0')},
  };
  for (const auto& c : cases) {
    // Each bad record is tried first in the text and again after good data, since bytes already
    // placed must not come back as an image.
    for (const std::string& text :
         {Lines({c.record, kEof}), Lines({Record(0, 0x100, kB), c.record, kEof})}) {
      const HexRead read = Read(text);
      EXPECT_EQ(read.check.result, HexCheckResult::kInvalid) << c.name;
      EXPECT_FALSE(read.image) << c.name;
    }
  }
}

TEST(HexReader, BoundsTheImage) {
  // Data ending exactly at the bound is fine.
  const std::string atLimit = Lines({Record(4, 0, {0x03, 0xFF}), Record(0, 0xFFF0, kA), kEof});
  EXPECT_EQ(Check(atLimit).result, HexCheckResult::kValid);
  // 0x03FF0000 + 0xFFF0 + 16 = 0x04000000, which is exactly the bound, so the bound itself is an
  // allowed end.
  EXPECT_EQ(Check(atLimit).top, kMaxImageBytes);

  const std::string past = Lines({Record(4, 0, {0x04, 0x00}), Record(0, 0, kA), kEof});
  EXPECT_EQ(Check(past).result, HexCheckResult::kTooLarge);
  // The end here is 0xFFFFFFFF + 255 = 0x1000000FE; cut to 32 bits it would be 0xFE and look like
  // a small image.
  const std::string farPast = Lines({Record(4, 0, {0xFF, 0xFF}), Record(0, 0xFFFF, Bytes(255, 0)), kEof});
  EXPECT_EQ(Check(farPast).result, HexCheckResult::kTooLarge);

  // A record starting below top can still reach past the bound; the conversion refuses it.
  const std::string overlap = Lines({Record(4, 0, {0x03, 0xFF}), Record(0, 0xFFF0, kA),
                                     Record(0, 0xFFF8, kA), kEof});
  // The last record starts at 0x03FFFFF8, below top, and ends 8 bytes past the bound. The verdict
  // therefore stays valid, and callers must test the image as well.
  const HexRead read = Read(overlap);
  ASSERT_EQ(read.check.result, HexCheckResult::kValid);
  EXPECT_EQ(read.check.top, kMaxImageBytes);
  EXPECT_FALSE(read.image);
}

// A read error in the middle must not pass as the end of the text.
TEST(HexReader, ReadErrorIsNotTheEnd) {
  class FailingSource final : public TextSource {
   public:
    explicit FailingSource(std::string text) : text_(std::move(text)) {}
    // Hands out the text first and fails on the read after it. That read returns 0 just as a
    // normal end would, so only Failed tells the two apart.
    std::size_t Read(char* dest, std::size_t size) override {
      if (failed_) return 0;
      if (text_.empty()) {
        failed_ = true;
        return 0;
      }
      const std::size_t n = std::min(size, text_.size());
      std::copy_n(text_.begin(), n, dest);
      text_.erase(0, n);
      return n;
    }
    bool Failed() const override { return failed_; }

   private:
    std::string text_;
    bool failed_ = false;
  };
  // There is no end record, which would be valid by itself; the read error is thus the one reason
  // for refusal.
  const std::string head = Lines({Record(0, 0, kA), Record(0, 0x100, kB)});
  FailingSource source(head);
  const HexRead read = ReadHexImage(source);
  EXPECT_EQ(read.check.result, HexCheckResult::kInvalid);
  EXPECT_FALSE(read.image);
}

}  // namespace
}  // namespace ordevan
