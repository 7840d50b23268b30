// The one-pass reader against the plain reference reader, on generated files: random records
// of every accepted type, gaps and overlaps, address records near the image bound, and
// damaged records at random places, read whole and in small pieces.
#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ImageTestSupport.h"
#include "ReferenceHexReader.h"
#include "imagefiles/HexImage.h"

namespace ordevan {
namespace {

using testing::Record;
using testing::ReferenceHexResult;
using testing::ReferenceReadHex;

// A small bound, so that files reach it (and past it) without images of 64 MiB.
constexpr uint64_t kBound = 0x30000;

class TextMaker {
 public:
  explicit TextMaker(uint64_t seed) : random_(seed) {}

  std::string Make() {
    std::vector<std::string> records;
    const int count = 1 + int(Below(90));
    uint32_t cursor = uint32_t(Below(64));
    for (int i = 0; i < count; ++i) {
      const unsigned roll = unsigned(Below(100));
      if (roll < 70) {
        records.push_back(Data(cursor));
      } else if (roll < 78) {
        // Upper address 0 to 3: the last is at the bound, so anything there is too large.
        const uint16_t upper = uint16_t(Below(4));
        records.push_back(Record(0x04, uint16_t(Below(0x10000)), {uint8_t(upper >> 8),
                                                                  uint8_t(upper)}));
        cursor = uint32_t(Below(0x100));
      } else if (roll < 83) {
        const uint16_t segment = uint16_t(Below(0x1100));
        records.push_back(Record(0x02, 0, {uint8_t(segment >> 8), uint8_t(segment)}));
        cursor = uint32_t(Below(0x100));
      } else if (roll < 87) {
        const uint8_t types[] = {0x03, 0x05, 0x22};
        records.push_back(Record(types[Below(3)], uint16_t(Below(0x10000)), Bytes(1 + Below(4))));
      } else if (roll < 95) {
        records.push_back(Damaged(Data(cursor)));
      } else if (roll < 97) {
        records.push_back(":00000001FF");
      } else if (roll < 98) {
        const char* ends[] = {"not-a-record", ":0000000000", ":00000001FRR", ":00zz"};
        records.push_back(ends[Below(4)]);
      } else {
        // Just below the bound, then a record over it that may reach past the bound.
        records.push_back(Record(0x04, 0, {0x00, 0x02}));
        records.push_back(Record(0x00, uint16_t(0xFFF0 + Below(8)), Bytes(1 + Below(8))));
        records.push_back(Record(0x00, uint16_t(0xFFE8 + Below(16)), Bytes(1 + Below(32))));
        cursor = uint32_t(Below(0x100));
      }
    }
    if (Below(2) == 0) records.push_back(":00000001FF");
    return Join(records);
  }

 private:
  uint64_t Below(uint64_t n) { return random_() % n; }

  std::vector<uint8_t> Bytes(std::size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(random_());
    return b;
  }

  // A data record near the cursor: right after the last, past a gap, or over earlier data.
  std::string Data(uint32_t& cursor) {
    const std::size_t n = Below(30) == 0 ? 255 : 1 + Below(32);
    const unsigned where = unsigned(Below(10));
    uint32_t at = cursor;
    if (where == 0) at = cursor + uint32_t(Below(400));
    if (where == 1) at = cursor > 40 ? cursor - uint32_t(Below(40)) : 0;
    if (where == 2) at = uint32_t(Below(0x10000));
    cursor = at + uint32_t(n);
    return Record(Below(12) == 0 ? 0x20 : 0x00, uint16_t(at), Bytes(n));
  }

  std::string Damaged(std::string r) {
    const std::size_t at = 1 + Below(r.size() - 1);
    switch (Below(9)) {
      case 0: r[at] = 'G'; break;                                     // not a digit
      case 1: r[at] = ' '; break;                                     // split in two
      case 2: r.back() = r.back() == '0' ? '1' : '0'; break;          // checksum
      case 3: r.pop_back(); break;                                    // a digit short
      case 4: r += "0"; break;                                        // a digit too many
      case 5: r += Record(0, 0x10, {1, 2, 3}); break;                 // two run together
      case 6: r = Record(0x06, 0, {1, 2}); break;                     // unknown type
      case 7: r = Record(Below(2) == 0 ? 0x04 : 0x02, 0, {1}); break;  // address too short
      default: r[at] = char(0x80 + Below(0x80)); break;               // not ASCII
    }
    return r;
  }

  std::string Join(const std::vector<std::string>& records) {
    static const char* separators[] = {"\r\n", "\n", "\r", " ", "\t", "\r\n\r\n", "\f", "\v \t"};
    std::string text = Below(8) == 0 ? " \r\n" : "";
    for (std::string r : records) {
      if (Below(10) == 0) {
        for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
      }
      text += r;
      text += Below(6) == 0 ? separators[Below(8)] : "\r\n";
    }
    if (Below(4) == 0) text.pop_back();
    return text;
  }

  std::mt19937_64 random_;
};

HexCheckResult Expected(ReferenceHexResult::Check c) {
  switch (c) {
    case ReferenceHexResult::Check::kValid: return HexCheckResult::kValid;
    case ReferenceHexResult::Check::kTooLarge: return HexCheckResult::kTooLarge;
    case ReferenceHexResult::Check::kInvalid: break;
  }
  return HexCheckResult::kInvalid;
}

std::string DecoderName(HexDecoder d) {
  switch (d) {
    case HexDecoder::kTable: return "table";
    case HexDecoder::kSse2: return "SSE2";
    case HexDecoder::kAvx2: return "AVX2";
    case HexDecoder::kFastest: break;
  }
  return "fastest";
}

// Every decoder this machine has, each reading the text whole and in small pieces.
std::vector<std::pair<HexDecoder, std::size_t>> Readings(std::mt19937& chunks) {
  std::vector<std::pair<HexDecoder, std::size_t>> r;
  for (HexDecoder d : {HexDecoder::kTable, HexDecoder::kSse2, HexDecoder::kAvx2}) {
    if (!HasHexDecoder(d)) continue;
    r.emplace_back(d, kDefaultHexChunk);
    r.emplace_back(d, 1 + chunks() % 90);
  }
  return r;
}

TEST(HexDifferential, OnePassReaderAgreesWithTheReferenceReader) {
  TextMaker maker(20240611);
  std::mt19937 chunks(7);
  int valid = 0, invalid = 0, tooLarge = 0, lost = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.Make();
    SCOPED_TRACE("text " + std::to_string(i) + ":\n" + text);
    const ReferenceHexResult want = ReferenceReadHex(text, kBound);
    for (const auto& [decoder, chunk] : Readings(chunks)) {
      SCOPED_TRACE(DecoderName(decoder) + ", chunk " + std::to_string(chunk));
      MemoryTextSource source(text);
      const HexRead got = ReadHexImage(source, chunk, kBound, decoder);
      ASSERT_EQ(got.check.result, Expected(want.check));
      if (want.check == ReferenceHexResult::Check::kInvalid) continue;
      ASSERT_EQ(got.check.top, want.top);
      ASSERT_EQ(got.image.has_value(), want.image.has_value());
      if (!want.image) continue;
      const auto bytes = got.image->Span();
      ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), *want.image);
      ASSERT_EQ(got.byteSum, std::accumulate(want.image->begin(), want.image->end(), 0u));
    }
    switch (want.check) {
      case ReferenceHexResult::Check::kValid: ++(want.image ? valid : lost); break;
      case ReferenceHexResult::Check::kInvalid: ++invalid; break;
      case ReferenceHexResult::Check::kTooLarge: ++tooLarge; break;
    }
  }
  // The files must reach every outcome, or the comparison proves less than it seems to.
  EXPECT_GT(valid, 100);
  EXPECT_GT(invalid, 100);
  EXPECT_GT(tooLarge, 5);
  EXPECT_GT(lost, 0);
}

}  // namespace
}  // namespace ordevan
