// Each layout byte for byte from hand-written bytes, and back again.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "link/Codecs.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

using Bytes = std::vector<uint8_t>;

// "4F 52 ..." and quoted text ("'ORDEVAN-Q'") into bytes; "0*9" is nine zero bytes.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  // Words are split at white space, so quoted text cannot contain a blank; the tables write a
  // blank as 20.
  for (std::string word; in >> word;) {
    if (word.front() == '\'') {
      out.insert(out.end(), word.begin() + 1, word.end() - 1);
    } else if (word.rfind("0*", 0) == 0) {
      // The count after "0*" is decimal. This test has to come before the hexadecimal branch,
      // where std::stoul would stop at the '*' and yield a single zero byte.
      out.insert(out.end(), std::stoul(word.substr(2)), 0);
    } else {
      out.push_back(uint8_t(std::stoul(word, nullptr, 16)));
    }
  }
  return out;
}

// The encoders return fixed-size arrays; a copy in a vector can be compared directly with what Hex
// gives.
template <std::size_t N>
Bytes Of(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// One reply in both forms. The same row checks the encoder and the decoder, so `value` must hold
// everything the bytes carry.
struct GetInfoCase {
  const char* name;
  GetInfoReply value;
  std::string bytes;
};

GetInfoReply Info(uint8_t keyLock, UnitInfo unit, uint32_t success, uint32_t fail) {
  return {keyLock, std::move(unit), success, fail};
}

// Numbers go high byte first: 123456 is 00 01 E2 40. The order on the line is not that of the
// struct: the success and fail counts, at offsets 33 and 37, stand before 0x12345678 at 41. The
// second row puts -1 at offset 25 as FF, and its 16-letter name fills offsets 48 to 63 with no
// closing zero.
const GetInfoCase kGetInfo[] = {
    {"a unit with every field set",
     Info(1,
          {0x0122, 0x100, 0x1FFF, 0xABCD, 3, 33, 125, 110, 0x42, 0x1FFFF, 0x12345678, 0x0102, 1,
           "S3F94C8"},
          123456, 7),
     "'ORDEVAN-Q' 01 01 22 00 00 01 00 00 00 1F FF 00 00 AB CD 03 21 7D 6E 42 00 01 FF FF "
     "00 01 E2 40 00 00 00 07 12 34 56 78 01 02 01 'S3F94C8' 0*9"},
    {"a name of all 16 bytes and a voltage below zero",
     Info(0, {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, "ABCDEFGHIJKLMNOP"}, 0, 0),
     "'ORDEVAN-Q' 0*16 FF 0*22 'ABCDEFGHIJKLMNOP'"},
};

TEST(Codecs, GetInfoByteForByte) {
  for (const GetInfoCase& c : kGetInfo) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Hex(c.bytes);
    // Checks the table row itself, so a miscounted run of zeros is not taken for a codec error.
    ASSERT_EQ(bytes.size(), getinfo::kReplyLength);
    EXPECT_EQ(Of(EncodeGetInfo(c.value)), bytes);
    EXPECT_EQ(DecodeGetInfo(bytes), c.value);
  }
}

TEST(Codecs, GetInfoTakesOnlyTheUnitsWholeReply) {
  Bytes reply = Of(EncodeGetInfo(kGetInfo[0].value));
  // The checksum field's upper half, and whatever follows the name's zero byte, are not read.
  reply[20] = 0xEE;
  reply[21] = 0xEE;
  // The name starts at 48 and "S3F94C8" ends at 54, so 60 lies behind the zero byte that closes
  // it.
  reply[60] = 'X';
  const auto decoded = DecodeGetInfo(reply);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, kGetInfo[0].value);

  // One byte short of the 64 is refused.
  EXPECT_FALSE(DecodeGetInfo(std::span(reply).first(63)));
  // Offset 8 is the last letter of 'ORDEVAN-Q'. The bytes changed earlier were accepted above, so
  // this one alone causes the refusal.
  reply[8] = 'R';
  EXPECT_FALSE(DecodeGetInfo(reply));
}

struct SetInfoCase {
  const char* name;
  SetInfoRecord value;
  std::string payload;  // offsets 10 to 54
};

// As in GETINFO, numbers go high byte first. The byte after the first is zero in both rows, so
// 0x100 occupies payload bytes 2 to 5. The name takes the last 16 of the 45 bytes, from 29 on,
// filled up with zeros.
const SetInfoCase kSetInfo[] = {
    {"a device selection",
     {30, 0x100, 0x1FF, 0xABCD, 1, 50, 110, 110, 0x42, 0x3FFF, 0x12345678, 1, "S3F94C8"},
     "1E 00 00 00 01 00 00 00 01 FF 00 00 AB CD 01 32 6E 6E 42 00 00 3F FF 12 34 56 78 00 01 "
     "'S3F94C8' 0*9"},
    {"a download's data range",
     {31, 0x10, 0xFFFFFFFF, 0xFE00, 6, 33, 125, 100, 0x7F, 0xFFFF, 0, 0xFFFF, "MB9AF132K/L"},
     "1F 00 00 00 00 10 FF FF FF FF 00 00 FE 00 06 21 7D 64 7F 00 00 FF FF 00 00 00 00 FF FF "
     "'MB9AF132K/L' 0*5"},
};

TEST(Codecs, SetInfoByteForByte) {
  for (const SetInfoCase& c : kSetInfo) {
    SCOPED_TRACE(c.name);
    const Bytes payload = Hex(c.payload);
    ASSERT_EQ(payload.size(), setinfo::kPayloadLength);
    EXPECT_EQ(Of(EncodeSetInfo(c.value)), payload);
    EXPECT_EQ(DecodeSetInfo(payload), c.value);
  }
  const Bytes shortPayload = Hex(kSetInfo[0].payload);
  EXPECT_FALSE(DecodeSetInfo(std::span(shortPayload).first(44)));
}

TEST(Codecs, SetInfoPacketAsSent) {
  const Packet p = BuildPacket(cmd::kSetInfo, EncodeSetInfo(kSetInfo[0].value));
  // The command word is filled with blanks to 10 bytes; 45 bytes of payload and 9 zeros complete
  // the 64.
  const Bytes expect = Hex("'SETINFO' 20 20 20 " + kSetInfo[0].payload + " 0*9");
  EXPECT_EQ(Bytes(p.begin(), p.end()), expect);  // no sum: zeros from 55 on
}

TEST(Codecs, SetInfoPartNameGoesAsSixteenBytes) {
  SetInfoRecord record;
  // A descriptor's name field travels whole, zero bytes inside it and all; a longer text is cut.
  record.partName = std::string("AB\0CD\0\0\0\0\0\0\0\0\0\0E", 16);
  const SetInfoPayload whole = EncodeSetInfo(record);
  // Payload byte 29 is where the name begins. The 'E' after the run of zeros shows that copying
  // does not stop at the first zero byte.
  EXPECT_EQ(Bytes(whole.begin() + 29, whole.end()), Hex("'AB' 00 'CD' 0*10 'E'"));
  record.partName = "ABCDEFGHIJKLMNOPQ";
  const SetInfoPayload cut = EncodeSetInfo(record);
  // The 17th letter is dropped and no closing zero is written, so a reader must stop after 16
  // bytes.
  EXPECT_EQ(Bytes(cut.begin() + 29, cut.end()), Hex("'ABCDEFGHIJKLMNOP'"));
}

struct TransferCase {
  const char* name;
  const CommandSpec& command;
  TransferRequest value;
  std::string packet;  // offsets 0 to 19; zeros follow
};

// Unlike in GETINFO and SETINFO, the two numbers go low byte first: 0x13F is 3F 01 00 00, and
// 260839, or 0x3FAE7, is E7 FA 03 00. Offsets 18 and 19 hold the sum of the 18 bytes before them,
// high byte first. For DOWNLOAD the letters give 600, the two blanks 64, the first number 64 and
// the second 63 + 1, together 792 or 0x318.
const TransferCase kTransfers[] = {
    {"a download from an aligned base", cmd::kDownload, {0x40, 0x13F},
     "'DOWNLOAD' 20 20 40 00 00 00 3F 01 00 00 03 18"},
    {"the carried firmware", cmd::kFwUpgrade, {0, 260839},
     "'FWUPGRADE' 20 00 00 00 00 E7 FA 03 00 04 A9"},
};

TEST(Codecs, TransferRequestByteForByte) {
  for (const TransferCase& c : kTransfers) {
    SCOPED_TRACE(c.name);
    const auto payload = EncodeTransferRequest(c.value);
    const Packet p = BuildPacket(c.command, payload);
    Bytes expect = Hex(c.packet);
    expect.resize(kPacketSize, 0);
    EXPECT_EQ(Bytes(p.begin(), p.end()), expect);
    EXPECT_EQ(DecodeTransferRequest(payload), c.value);
  }
  // Seven bytes cannot hold two 32-bit numbers, so there is no partial result.
  EXPECT_FALSE(DecodeTransferRequest(Hex("01 02 03 04 05 06 07")));
}

TEST(Codecs, PageRequestByteForByte) {
  // Low byte first, as in the transfer request.
  EXPECT_EQ(Of(EncodePageRequest(0x1FF00)), Hex("00 FF 01 00"));
  EXPECT_EQ(DecodePageRequest(Hex("00 FF 01 00")), 0x1FF00u);
  EXPECT_FALSE(DecodePageRequest(Hex("00 FF 01")));
}

struct ResultCase {
  const char* name;
  std::string reply;
  std::optional<uint8_t> mask;
  std::optional<uint16_t> checksum;
};

// 0x24 has bits 2 and 5 set, which are sockets 3 and 6 when bit 0 is socket 1. The mask is the
// first byte after the word; the checksum takes two, high byte first, so the one-byte reply has a
// mask and no checksum. Bytes after those two are ignored, as the 05 00 00 00 row shows.
const ResultCase kResults[] = {
    {"verify with sockets 3 and 6 failed", "'RESULT' 24", 0x24, std::nullopt},
    {"a checksum", "'RESULT' FE 00", 0xFE, 0xFE00},
    {"program's last stage message", "'RESULT' 05 00 00 00", 0x05, 0x0500},
    {"cut short before the mask", "'RESULT'", std::nullopt, std::nullopt},
    {"another word", "'RESULX' 00 00", std::nullopt, std::nullopt},
    {"nothing", "", std::nullopt, std::nullopt},
};

TEST(Codecs, ResultByteForByte) {
  for (const ResultCase& c : kResults) {
    SCOPED_TRACE(c.name);
    const Bytes reply = Hex(c.reply);
    EXPECT_EQ(DecodeResultMask(reply), c.mask);
    EXPECT_EQ(DecodeResultChecksum(reply), c.checksum);
  }
  // These lines rely on the order of the table: row 0 must stay the bare mask and row 1 the
  // checksum.
  EXPECT_EQ(Of(EncodeResultMask(0x24)), Hex(kResults[0].reply));
  EXPECT_EQ(Of(EncodeResultChecksum(0xFE00)), Hex(kResults[1].reply));
}

TEST(Codecs, GetCountByteForByte) {
  const Counters counts{7, 0x01020304};
  const Bytes bytes = Hex("5A 00 00 00 07 01 02 03 04");
  EXPECT_EQ(Of(EncodeGetCount(counts)), bytes);
  EXPECT_EQ(DecodeGetCount(bytes), counts);
  EXPECT_FALSE(DecodeGetCount(std::span(bytes).first(8)));
  // The first byte must be 5A; with 59 there, a reply of the right length is still refused.
  EXPECT_FALSE(DecodeGetCount(Hex("59 00 00 00 07 01 02 03 04")));
}

// Every value through its layout and back, at the limits of each field.
TEST(Codecs, RoundTrips) {
  // -128 and 127 are the limits of the signed fields, and the values with the top bit set would
  // show a wrong sign extension. A round trip cannot see an error made alike in both directions;
  // the byte tables above are there for that.
  GetInfoReply info = Info(0xFF,
                           {0xFFFF, 0xFFFFFFFF, 0, 0xFFFF, 0xFF, -128, 127, -1, 0xFF, 0xFFFFFFFF,
                            0x80000000, 0x8001, 0xFF, "N"},
                           0xFFFFFFFF, 0x80000001);
  EXPECT_EQ(DecodeGetInfo(EncodeGetInfo(info)), info);
  const SetInfoRecord record{0xFF, 0xFFFFFFFF, 1, 0xFFFF, 0xFF, 0xFF, 0x80, 0x7F,
                             0x80, 0x01020304, 0xFFFFFFFF, 0x8000, "0123456789ABCDEF"};
  EXPECT_EQ(DecodeSetInfo(EncodeSetInfo(record)), record);
  const TransferRequest request{0xFFFFFFC0, 0xFFFFFFFF};
  EXPECT_EQ(DecodeTransferRequest(EncodeTransferRequest(request)), request);
  EXPECT_EQ(DecodePageRequest(EncodePageRequest(0xFFFFFF00)), 0xFFFFFF00u);
  for (const uint8_t mask : {0x00, 0x01, 0x80, 0xFF}) {
    // The decoder's result is compared as an optional, so a mask of 0 is distinct from no mask at
    // all.
    EXPECT_EQ(DecodeResultMask(EncodeResultMask(mask)), mask);
  }
  // 0x00FF and 0xFF00 would turn into each other if one side swapped the two bytes.
  for (const uint16_t sum : {0x0000, 0x00FF, 0xFF00, 0xFFFF}) {
    EXPECT_EQ(DecodeResultChecksum(EncodeResultChecksum(sum)), sum);
  }
  // The parentheses round Counters are needed: braces do not shield a comma from the macro, which
  // would see a third argument.
  EXPECT_EQ(DecodeGetCount(EncodeGetCount({0xFFFFFFFF, 0})), (Counters{0xFFFFFFFF, 0}));
}

}  // namespace
}  // namespace ordevan
