/*
 * Checks the Intel hex text built for a buffer read without any console or unit. The ReadBuffer
 * helper plays the unit: it asks the builder for the next address, answers with a full reply
 * computed from that address and repeats until the builder is done. The tests then look at the
 * requests, the record text and the reported percentages. One test feeds the text to ReadHexImage,
 * so the writer is also checked against a reader.
 */
#include "imagefiles/ReadBufferHex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "imagefiles/HexImage.h"

namespace ordevan {
namespace {

std::string ToHex4(std::size_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", unsigned(v));
  return text;
}

// The unit's buffer as the tests see it: byte a is a mixed-up function of a.
uint8_t BufferByte(uint64_t a) { return uint8_t(a * 7 + (a >> 8)); }

struct ReadRun {
  std::vector<uint32_t> requests;
  std::string text;
  std::vector<int> percents;
};

// Both start and end belong to the range. The builder writes data and address records only; the
// end record is added here after the loop.
ReadRun ReadBuffer(uint32_t start, uint32_t end) {
  ReadRun run;
  ReadBufferHexBuilder builder(start, end);
  while (!builder.Done()) {
    const uint32_t at = builder.NextRequestAddress();
    run.requests.push_back(at);
    std::array<uint8_t, kReadBufferReplySize> reply;
    // The sum is 64 bits wide, so a reply that starts at 0xFFFFFFE0 runs on past 2^32 instead of
    // wrapping to address 0.
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = BufferByte(uint64_t(at) + i);
    builder.AddReply(reply, run.text, [&](int p) { run.percents.push_back(p); });
    // Keeps a builder that never reports Done from hanging the test run.
    if (run.requests.size() > 100000) break;
  }
  run.text += kHexEndOfFile;
  return run;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST(ReadBufferHex, WholeRowsWithoutAddressRecordsBelow64K) {
  const ReadRun run = ReadBuffer(0x0000, 0x0FFF);
  ASSERT_EQ(run.requests.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(run.requests[i], i * 0x100);
  const auto lines = SplitLines(run.text);
  ASSERT_EQ(lines.size(), 256u + 2);
  for (std::size_t i = 0; i < 256; ++i) {
    // A colon and 21 bytes as two digits each: length, two address bytes, type, 16 data bytes and
    // checksum, so 1 + 2 * 21 = 43.
    EXPECT_EQ(lines[i].size(), 43u);
    EXPECT_EQ(lines[i].substr(0, 9), ":10" + std::string(ToHex4(i * 16)) + "00");
  }
  EXPECT_EQ(lines[256], ":00000001FF");
  EXPECT_EQ(lines[257], "");
  EXPECT_EQ(run.percents.front(), 0);
  EXPECT_EQ(run.percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(run.percents.begin(), run.percents.end()));
}

TEST(ReadBufferHex, AddressRecordsWhereTheUpperAddressChanges) {
  struct Case {
    uint32_t start, end;
    std::vector<uint32_t> requests;
    std::vector<std::string> heads;  // each record up to its data
  };
  const Case cases[] = {
      {0x0005, 0x0014, {0x0000}, {":10000000", ":10001000"}},
      {0x0FFF0, 0x1000F, {0x0FFF0}, {":10FFF000", ":020000040001F9", ":10000000"}},
      {0x12340, 0x1237F, {0x12340}, {":020000040001F9", ":10234000", ":10235000", ":10236000",
                                     ":10237000"}},
      // The row after 0xFFFFFFF0 ends the range instead of wrapping to 0.
      {0xFFFFFFE5, 0xFFFFFFFF, {0xFFFFFFE0}, {":02000004FFFFFC", ":10FFE000", ":10FFF000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const ReadRun run = ReadBuffer(c.start, c.end);
    EXPECT_EQ(run.requests, c.requests);
    auto lines = SplitLines(run.text);
    // The two extra lines are the end record and the empty line after it.
    ASSERT_EQ(lines.size(), c.heads.size() + 2);
    for (std::size_t i = 0; i < c.heads.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, c.heads[i].size()), c.heads[i]);
    }
  }
}

TEST(ReadBufferHex, RecordsReadBackAsTheBuffer) {
  const uint32_t start = 0x0FF05, end = 0x2010F;
  const ReadRun run = ReadBuffer(start, end);
  MemoryTextSource text(run.text);
  const HexRead read = ReadHexImage(text);
  ASSERT_EQ(read.check.result, HexCheckResult::kValid);
  ASSERT_TRUE(read.image);
  // The image starts at address 0 and ends with the last whole row: 0x2010F lies in row 0x20100,
  // which ends before 0x20110.
  ASSERT_EQ(read.image->Size(), 0x20110u);
  const auto image = read.image->Span();
  for (uint64_t a = start & ~0xFu; a <= end; ++a) {
    ASSERT_EQ(image[a], BufferByte(a)) << a;
  }
}

TEST(ReadBufferHex, RecordLayout) {
  std::array<uint8_t, 16> blank;
  blank.fill(0xFF);
  EXPECT_EQ(HexDataRecord(0, blank), ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n");
  std::array<uint8_t, 16> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  // Only the low half of the address, ABC0, goes into the record. The sum 10 + AB + C0 + 88 (the
  // data) is 0x203, and its negated low byte is FD.
  EXPECT_EQ(HexDataRecord(0x1234ABC0, bytes), ":10ABC0000102030405060708090A0B0C0D0E0F10FD\r\n");
  EXPECT_EQ(HexExtendedLinearAddressRecord(1), ":020000040001F9\r\n");
  EXPECT_EQ(HexExtendedLinearAddressRecord(0x1234), ":020000041234B4\r\n");
}

// Whole rows run past the end; the percentage stops at 100.
TEST(ReadBufferHex, PercentNeverPassesTheWholeRange) {
  // The second row runs to 0x001F, past the end at 0x0014, yet it reports exactly 100.
  EXPECT_EQ(ReadBuffer(0x0005, 0x0014).percents, (std::vector<int>{66, 100}));
  EXPECT_EQ(ReadBuffer(0x0100, 0x0100).percents, (std::vector<int>{100}));
}

}  // namespace
}  // namespace ordevan
