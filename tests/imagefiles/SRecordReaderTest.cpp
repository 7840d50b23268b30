// The S-record reader: what it makes of valid files, each refusal with its record, the runs
// of given addresses that catch overlaps, and the one-pass reader against the plain
// reference reader on generated texts, read whole and in small pieces with every decoder.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "ReferenceSRecordReader.h"
#include "imagefiles/Coverage.h"
#include "imagefiles/SRecordImage.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::SRecord;

// Unwritten bytes of an image read as 0xFF, so each expected image starts from this and has its
// data copied over it.
std::vector<uint8_t> Blank(std::size_t n) { return std::vector<uint8_t>(n, 0xFF); }

// A refused read comes out as an empty vector, the same as an image of no bytes, so callers check
// the refusal before they compare.
std::vector<uint8_t> Image(const DataImageRead& read) {
  if (!read.image) return {};
  const auto s = read.image->Span();
  return {s.begin(), s.end()};
}

// Tests of the bound pass a small one, such as 0x1000, and so need no image near the real limit.
DataImageRead Read(const std::string& text, std::size_t chunk = kDefaultHexChunk,
                   uint64_t bound = kMaxImageBytes) {
  MemoryTextSource source(text);
  return ReadSRecordImage(source, chunk, bound);
}

TEST(SRecordReader, PlacesEveryWidthAndKeepsTheName) {
  const auto a = Bytes(16, 0x10), b = Bytes(8, 0xA0), c = Bytes(4, 0x40);
  // The image ends with its highest given byte: 4 bytes at 0x30000 make 0x30004, with no padding
  // after them.
  auto wide = Blank(0x30004);
  std::copy(a.begin(), a.end(), wide.begin());
  std::copy(b.begin(), b.end(), wide.begin() + 0x20000);
  std::copy(c.begin(), c.end(), wide.begin() + 0x30000);
  // Eight bytes at 0x100 end the image at 0x108. The first 0x20 bytes and those from 0x30 to 0xFF
  // stay blank.
  auto gap = Blank(0x108);
  std::copy(a.begin(), a.end(), gap.begin() + 0x20);
  std::copy(b.begin(), b.end(), gap.begin() + 0x100);
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint8_t> image;
    std::string imageName;
  } cases[] = {
      {"S1 with S5 and S9, name NUL-padded",
       Lines({SRecord(0, 0, {'H', 'D', 'R', 0, 0}), SRecord(1, 0x20, a), SRecord(1, 0x100, b),
              SRecord(5, 2, {}), SRecord(9, 0, {})}),
       gap, "HDR"},
      {"S2 and S3 with S6 and S7, out of order, no overlap",
       Lines({SRecord(3, 0x30000, c), SRecord(2, 0x20000, b), SRecord(1, 0, a),
              SRecord(6, 3, {}), SRecord(7, 0, {})}),
       wide, ""},
      {"lower-case digits, LF ends, no end record",
       [&] {
         std::string t = Lines({SRecord(1, 0x20, a), SRecord(1, 0x100, b)}, "\n");
         // This lowers the record marks too. The loop below puts back the S at each line start,
         // because only a capital S begins a record while the digits may be of either case.
         for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
         for (std::size_t i = 0; i < t.size(); ++i) {
           if (t[i] == 's' && (i == 0 || t[i - 1] == '\n')) t[i] = 'S';
         }
         return t;
       }(),
       gap, ""},
      {"anything after S8 is not read",
       Lines({SRecord(1, 0x20, a), SRecord(1, 0x100, b), SRecord(8, 0, {}), "garbage",
              SRecord(1, 0x20, a)}),
       gap, ""},
      {"a data record without data counts for S5",
       Lines({SRecord(1, 0x20, a), SRecord(3, 0x5000, {}), SRecord(1, 0x100, b),
              SRecord(5, 3, {})}),
       gap, ""},
      {"the first S0 names the image",
       Lines({SRecord(0, 0, {'o', 'n', 'e'}), SRecord(1, 0x20, a), SRecord(0, 0, {'t', 'w'}),
              SRecord(1, 0x100, b)}),
       gap, "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 7 characters make records straddle reads: an S1 record with 16 data bytes has 4 +
    // 2 * 19 = 42 characters, so it needs six pieces or more.
    for (std::size_t chunk : {kDefaultHexChunk, std::size_t(7)}) {
      const DataImageRead read = Read(c.text, chunk);
      ASSERT_FALSE(read.problem.Refused()) << DataFileProblemText(read.problem);
      EXPECT_EQ(read.problem.format, DataFileFormat::kSRecord);
      EXPECT_EQ(Image(read), c.image);
      // The byte sum takes in the blanks as well. In the 264-byte image with 24 bytes given, the
      // other 240 add 240 * 255 = 61200.
      EXPECT_EQ(read.byteSum, std::accumulate(c.image.begin(), c.image.end(), 0u));
      EXPECT_EQ(read.name, c.imageName);
    }
  }
}

TEST(SRecordReader, RefusesEachFaultWithItsRecord) {
  using F = DataFileFault;
  const auto a = Bytes(16, 1);
  const std::string good = SRecord(1, 0, a);
  // The last digit is swapped for another valid digit, so nothing but the checksum can be the
  // reason for the refusal.
  std::string badSum = SRecord(1, 0x10, a);
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  // Each text is built so that just the named fault can be met first. "S3030000FC", for one, sums
  // to 0xFF and has all its digits; only its count of 3 is wrong, since an S3 address and the
  // checksum need 5.
  struct Case {
    const char* name;
    std::string text;
    F fault;
    // Counted from 1. It is 0 where the text as a whole is at fault, as when no record gave data.
    uint64_t record;
    // For an overlap, the first byte given twice; for data past the bound, the start of the
    // record, not the first byte outside. Other faults must leave it 0, which is checked as well.
    uint64_t address = 0;
  } cases[] = {
      {"bad checksum", Lines({good, badSum}), F::kBadChecksum, 2},
      {"S5 counts one too many", Lines({good, SRecord(5, 2, {})}), F::kBadCount, 2},
      {"S6 counts too few", Lines({good, SRecord(1, 0x10, a), SRecord(6, 1, {})}), F::kBadCount,
       3},
      {"overlap with an earlier record", Lines({good, SRecord(3, 0x20, a), SRecord(2, 0x08, a)}),
       F::kOverlap, 3, 0x08},
      {"overlap inside a run", Lines({good, SRecord(1, 0x0F, {1, 2})}), F::kOverlap, 2, 0x0F},
      {"record cut short at the end", good + "\r\n" + SRecord(1, 0x10, a).substr(0, 20),
       F::kShortRecord, 2},
      {"record cut short by its line end",
       good + "\r\n" + SRecord(1, 0x10, a).substr(0, 20) + "\r\n" + good, F::kShortRecord, 2},
      {"two records run together", Lines({good + SRecord(1, 0x10, a)}), F::kLongRecord, 1},
      {"a stray character", Lines({good, SRecord(1, 0x10, a).replace(12, 1, "G")}),
       F::kNotHexDigit, 2},
      {"a line that is no S-record", Lines({good, ":00000001FF"}), F::kNotARecord, 2},
      {"S4", Lines({good, SRecord(4, 0, {1})}), F::kUnknownType, 2},
      {"S followed by no type", Lines({good, "SX1300"}), F::kNotARecord, 2},
      {"count too small for an S3 address", Lines({good, "S3030000FC"}), F::kCountTooSmall, 2},
      {"data reaching past the bound",
       Lines({good, SRecord(3, uint32_t(kMaxImageBytes - 8), a)}), F::kPastBound, 2,
       kMaxImageBytes - 8},
      {"data far past the bound", Lines({SRecord(3, 0x80000000, a)}), F::kPastBound, 1,
       0x80000000},
      {"only a header and an end", Lines({SRecord(0, 0, {'x'}), SRecord(9, 0, {})}), F::kNoData,
       0},
      {"empty text", "", F::kNoData, 0},
      {"one byte at address 0", Lines({SRecord(1, 0, {0x42})}), F::kEndsAtZero, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataImageRead read = Read(c.text);
    EXPECT_EQ(read.problem.fault, c.fault) << DataFileProblemText(read.problem);
    EXPECT_EQ(read.problem.where, c.record);
    EXPECT_EQ(read.problem.address, c.address);
    EXPECT_FALSE(read.image.has_value());
  }
  // The count's two numbers, for the operator.
  const DataImageRead counted = Read(Lines({good, SRecord(5, 2, {})}));
  EXPECT_EQ(DataFileProblemText(counted.problem),
            "is refused as Motorola S-records: record 2 counts 2 data records, but 1 come "
            "before it");
}

TEST(SRecordReader, DataMayEndRightAtTheBound) {
  const auto a = Bytes(16, 1);
  // 0xFF0 + 16 = 0x1000, and an end equal to the bound is allowed. One address higher the end is
  // 0x1001, and the refusal below names the record's start, 0xFF1.
  const DataImageRead fits = Read(Lines({SRecord(3, 0xFF0, a)}), kDefaultHexChunk, 0x1000);
  ASSERT_TRUE(fits.image.has_value()) << DataFileProblemText(fits.problem);
  EXPECT_EQ(fits.image->Size(), 0x1000u);
  const DataImageRead past = Read(Lines({SRecord(3, 0xFF1, a)}), kDefaultHexChunk, 0x1000);
  EXPECT_EQ(past.problem.fault, DataFileFault::kPastBound);
  EXPECT_EQ(past.problem.address, 0xFF1u);
}

// Recognition judges the first record alone: it must begin at the first character, be complete
// with a right checksum, and be followed by the text's end or a line end. What comes after the
// line end does not matter.
TEST(SRecordReader, RecognisesOnlyAValidFirstRecord) {
  const std::string s1 = SRecord(1, 0x20, Bytes(16, 1));
  std::string badSum = s1;
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  EXPECT_TRUE(StartsWithSRecord(s1));
  EXPECT_TRUE(StartsWithSRecord(s1 + "\r\nanything"));
  EXPECT_TRUE(StartsWithSRecord(SRecord(0, 0, {'H'}) + "\n"));
  EXPECT_FALSE(StartsWithSRecord(badSum));
  EXPECT_FALSE(StartsWithSRecord(s1.substr(0, s1.size() - 1)));
  EXPECT_FALSE(StartsWithSRecord(s1 + "0"));
  EXPECT_FALSE(StartsWithSRecord(" " + s1));
  EXPECT_FALSE(StartsWithSRecord(SRecord(4, 0, {1})));
  EXPECT_FALSE(StartsWithSRecord("S0\x01\x02\x03\x04 binary"));
  EXPECT_FALSE(StartsWithSRecord("S"));
}

// The list of runs keeps rising records cheaply; an out-of-order record or too many runs turn
// it into bits, which must still see everything given before.
TEST(Coverage, FindsEveryOverlapInRunsAndInBits) {
  // Add puts the lowest address already given here when it returns false. Ranges are half open, so
  // 0 to 16 and 16 to 32 touch without overlapping.
  uint64_t first = 0;
  {
    Coverage c(1 << 20);
    EXPECT_TRUE(c.Add(0, 16, first));
    EXPECT_TRUE(c.Add(16, 32, first));   // joins the run
    EXPECT_TRUE(c.Add(40, 48, first));   // a run of its own
    EXPECT_FALSE(c.Add(30, 34, first));  // below the end, over the first run
    EXPECT_EQ(first, 30u);
    EXPECT_FALSE(c.Add(33, 41, first));  // over the second run only
    EXPECT_EQ(first, 40u);
    // This also shows that the two refused ranges above left no marks: they had covered 32, 33 and
    // 39 among others.
    EXPECT_TRUE(c.Add(32, 40, first));   // the gap exactly: now bits
    EXPECT_FALSE(c.Add(0, 1, first));
    EXPECT_EQ(first, 0u);
    EXPECT_FALSE(c.Add(47, 200, first));
    EXPECT_EQ(first, 47u);
    // The refused range from 47 to 200 must not have marked its free part, or this would fail.
    EXPECT_TRUE(c.Add(48, 200, first));
    EXPECT_FALSE(c.Add(130, 131, first));
    EXPECT_EQ(first, 130u);
    EXPECT_FALSE(c.Failed());
  }
  {
    // More runs than the list keeps, each apart from the last, then one over an early run.
    Coverage c(uint64_t(Coverage::kMaxRuns) * 4 + 64);
    // The loop includes kMaxRuns itself, so it adds one run more than the list holds. Each run is
    // 2 addresses followed by a gap of 2, so none can join the one before.
    for (uint64_t i = 0; i <= Coverage::kMaxRuns; ++i) ASSERT_TRUE(c.Add(i * 4, i * 4 + 2, first));
    // Run 1000 covers 4000 and 4001, so the range from 4001 to 4003 meets it at 4001. The gap,
    // 4002 and 4003, must still be free for the next call.
    EXPECT_FALSE(c.Add(4 * 1000 + 1, 4 * 1000 + 3, first));
    EXPECT_EQ(first, 4u * 1000 + 1);
    EXPECT_TRUE(c.Add(4 * 1000 + 2, 4 * 1000 + 4, first));
  }
}

// Generated texts: records of every width near a cursor (in a row, past gaps, over earlier
// data), headers, counts right and wrong, ends, damage of every kind, records near the bound.
class SRecordMaker {
 public:
  explicit SRecordMaker(uint64_t seed, uint64_t bound) : random_(seed), bound_(bound) {}

  // Builds the records first, then joins them with mixed separators. The result need not be valid,
  // and no expected outcome is kept: the reference reader decides what each text is worth.
  std::string Make() {
    std::vector<std::string> records;
    if (Below(3) == 0) records.push_back(SRecord(0, 0, Data(Below(20))));
    const int count = 1 + int(Below(60));
    uint64_t cursor = Below(64);
    // Counts the data records written intact, for the S5 and S6 records to state. Damaged ones are
    // left out.
    unsigned dataRecords = 0;
    for (int i = 0; i < count; ++i) {
      const unsigned roll = unsigned(Below(100));
      if (roll < 75) {
        // Lengths are 0 to 39, so records without data occur, and one in twenty asks for 252, the
        // most an S1 record can hold.
        std::size_t n = Below(20) == 0 ? 252 : Below(40);
        const unsigned where = unsigned(Below(12));
        // Eight times in twelve the record follows straight on from the last; the other four leave
        // a gap, step back, land anywhere, or start at most 39 below the bound.
        uint64_t at = cursor;
        if (where == 0) at = cursor + Below(300);
        // The test keeps the unsigned subtraction from wrapping below 0.
        if (where == 1) at = cursor > 30 ? cursor - Below(30) : 0;
        if (where == 2) at = Below(bound_);
        if (where == 3) at = bound_ - Below(40);
        // Any type whose address field is wide enough may be drawn: S1 to S3 up to 0xFFFF, S2 or
        // S3 up to 0xFFFFFF, then S3 alone.
        const unsigned type = at > 0xFFFFFF ? 3 : at > 0xFFFF ? 2 + unsigned(Below(2))
                                                             : 1 + unsigned(Below(3));
        // The count is one byte and takes in the address (type + 1 bytes) and the checksum,
        // leaving 252, 251 or 250 data bytes for S1, S2 and S3. The cut must come before the
        // cursor moves, or the next record would not follow on.
        n = std::min<std::size_t>(n, 255 - 1 - (type + 1));
        cursor = at + n;
        ++dataRecords;
        records.push_back(SRecord(type, uint32_t(at), Data(n)));
      } else if (roll < 82) {
        // One count in four is one too high.
        const unsigned off = Below(4) == 0 ? 1 : 0;
        records.push_back(SRecord(5 + unsigned(Below(2)), dataRecords + off, {}));
      } else if (roll < 92) {
        // An S1 address has 16 bits, so a cursor of 0x20010 becomes 0x0010 here.
        records.push_back(Damaged(SRecord(1, uint32_t(cursor & 0xFFFF), Data(1 + Below(16)))));
      } else if (roll < 95) {
        // Reading stops at an end record, so whatever is added after it must have no effect,
        // faults included.
        records.push_back(SRecord(7 + unsigned(Below(3)), 0, {}));
      } else if (roll < 97) {
        records.push_back(SRecord(0, 0, Data(Below(8))));
      } else {
        // "S9" has a type but no count, so it is a record cut short, not an end.
        const char* others[] = {":00000001FF", "S", "S4", "x", "S9"};
        records.push_back(others[Below(5)]);
      }
    }
    // A space or tab parts records as a line end does, and an empty line is not counted as a
    // record.
    static const char* separators[] = {"\r\n", "\n", "\r", " ", "\t", "\r\n\r\n"};
    std::string text;
    for (const std::string& r : records) text += r + (Below(5) == 0 ? separators[Below(6)] : "\r\n");
    // Leaves a lone CR at the end, or no separator at all after the last record. The text holds at
    // least one record, so it is never empty here.
    if (Below(4) == 0) text.pop_back();
    return text;
  }

 private:
  // n must not be 0.
  uint64_t Below(uint64_t n) { return random_() % n; }

  std::vector<uint8_t> Data(std::size_t n) {
    std::vector<uint8_t> d(n);
    // Extra zeros make headers that end in NULs likely, and those are trimmed from the name.
    for (auto& b : d) b = uint8_t(random_() % 5 == 0 ? 0 : random_());
    return d;
  }

  std::string Damaged(std::string r) {
    // Starts at 1, so the S itself is never overwritten. The record must have at least two
    // characters.
    const std::size_t at = 1 + Below(r.size() - 1);
    switch (Below(7)) {
      case 0: r[at] = 'G'; break;
      case 1: r[at] = ' '; break;
      case 2: r.back() = r.back() == '0' ? '1' : '0'; break;
      case 3: r.pop_back(); break;
      case 4: r += "0"; break;
      // The count's high digit becomes 0 or 1: 0x13 turned into 0x03 makes the record too long,
      // 0x04 turned into 0x14 too short. The digit may also stay as it was, which leaves a valid
      // record.
      case 5: r[2] = char('0' + Below(2)); break;  // the count
      // Bytes from 0x80 up are negative where char is signed, which a decoder looking digits up in
      // a table has to allow for.
      default: r[at] = char(0x80 + Below(0x80)); break;
    }
    return r;
  }

  // The fixed seed gives the same texts on each run. One draw more or less anywhere in the class
  // changes all that follow.
  std::mt19937_64 random_;
  uint64_t bound_;
};

TEST(SRecordDifferential, OnePassReaderAgreesWithTheReferenceReader) {
  // Above 0xFFFF, so that S1 cannot reach all of it, yet small enough to build a thousand images.
  constexpr uint64_t kBound = 0x30000;
  SRecordMaker maker(20250104, kBound);
  // Apart from the maker's generator, because sizes are drawn only for decoders this machine has.
  // The texts stay the same on every machine, though the sizes may not.
  std::mt19937 chunks(11);
  int valid = 0, refused = 0, overlaps = 0, pastBound = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = maker.Make();
    SCOPED_TRACE("text " + std::to_string(i) + ":\n" + text);
    const testing::ReferenceSRecordResult want = testing::ReferenceReadSRecords(text, kBound);
    for (HexDecoder d : {HexDecoder::kTable, HexDecoder::kSse2, HexDecoder::kAvx2}) {
      if (!HasHexDecoder(d)) continue;
      // Sizes from 1 to 90 characters let a read end at any point of a record.
      for (std::size_t chunk : {kDefaultHexChunk, std::size_t(1 + chunks() % 90)}) {
        MemoryTextSource source(text);
        const DataImageRead got = ReadSRecordImage(source, chunk, kBound, d);
        ASSERT_EQ(got.problem.fault, want.fault) << DataFileProblemText(got.problem);
        ASSERT_EQ(got.problem.where, want.record);
        // The reference gives an address with these two faults only.
        if (want.fault == DataFileFault::kOverlap || want.fault == DataFileFault::kPastBound) {
          ASSERT_EQ(got.problem.address, want.address);
        }
        ASSERT_EQ(got.image.has_value(), want.image.has_value());
        if (!want.image) continue;
        ASSERT_EQ(Image(got), *want.image);
        ASSERT_EQ(got.byteSum, std::accumulate(want.image->begin(), want.image->end(), 0u));
        ASSERT_EQ(got.name, want.name);
      }
    }
    // Counted once per text, not per decoder or chunk size. Overlaps and data past the bound are
    // also among the refused.
    valid += want.image ? 1 : 0;
    refused += want.image ? 0 : 1;
    overlaps += want.fault == DataFileFault::kOverlap ? 1 : 0;
    pastBound += want.fault == DataFileFault::kPastBound ? 1 : 0;
  }
  // The texts must reach every outcome, or the comparison proves less than it seems to.
  EXPECT_GT(valid, 50);
  EXPECT_GT(refused, 50);
  EXPECT_GT(overlaps, 10);
  EXPECT_GT(pastBound, 10);
}

}  // namespace
}  // namespace ordevan
