/*
 * Checks the 64-byte command packet that BuildPacket lays out, byte by byte. Ten bytes hold the
 * keyword padded with blanks, the payload follows, and then comes a 16-bit sum of everything
 * before it, high byte first; the rest is zero. Some commands carry no sum, and their tests check
 * that its place stays zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Packet.h"

namespace ordevan {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(uint8_t(x));
  return v;
}

// The seven letters add up to 524 and the three blanks to 96, together 620 or 0x026C, which gives
// the bytes 0x02 and 0x6C.
TEST(Packet, GetInfoWorkedExample) {
  const Packet p = BuildPacket(cmd::kGetInfo);
  const auto expect = Bytes({0x47, 0x45, 0x54, 0x49, 0x4E, 0x46, 0x4F, 0x20, 0x20, 0x20, 0x02, 0x6C});
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(p[i], expect[i]) << i;
  for (size_t i = expect.size(); i < kPacketSize; ++i) EXPECT_EQ(p[i], 0) << i;
}

struct SumCase {
  CommandSpec command;
  uint8_t hi, lo;
};

// The padding blanks count in the sum: the letters of ERASE make 368 and its five blanks 160,
// together 528 or 0x0210.
TEST(Packet, SocketCommandSums) {
  const SumCase cases[] = {{cmd::kProgram, 0x02, 0x78},    {cmd::kVerify, 0x02, 0x55},
                           {cmd::kErase, 0x02, 0x10},      {cmd::kBlankCheck, 0x02, 0xC6},
                           {cmd::kChecksum, 0x02, 0x93},   {cmd::kBufChecksum, 0x02, 0xC8}};
  for (const SumCase& c : cases) {
    const Packet p = BuildPacket(c.command);
    EXPECT_EQ(p[10], c.hi) << c.command.keyword;
    EXPECT_EQ(p[11], c.lo) << c.command.keyword;
    for (size_t i = 12; i < kPacketSize; ++i) ASSERT_EQ(p[i], 0) << c.command.keyword;
  }
}

TEST(Packet, ShortKeywordIsPaddedWithBlanks) {
  const Packet p = BuildPacket(cmd::kErase);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 10), "ERASE     ");
}

// The payload is a length byte and then the characters, so eight of them fill bytes 11 to 18. A
// sum would start at byte 19.
TEST(Packet, CheckPwWithEightCharacterPassword) {
  const std::string pw = "ABCDEFGH";
  std::vector<uint8_t> payload{uint8_t(pw.size())};
  payload.insert(payload.end(), pw.begin(), pw.end());
  const Packet p = BuildPacket(cmd::kCheckPw, payload);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 10), "CHECK_PW  ");
  EXPECT_EQ(p[10], 8);
  EXPECT_EQ(std::string(p.begin() + 11, p.begin() + 19), pw);
  for (size_t i = 19; i < kPacketSize; ++i) EXPECT_EQ(p[i], 0) << i;  // no sum
}

TEST(Packet, SocketIdAndCountCarryNoSum) {
  for (const CommandSpec& c : {cmd::kSocketId, cmd::kSocketCnt}) {
    const Packet p = BuildPacket(c);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 10), std::string(c.keyword) +
                                                          std::string(10 - c.keyword.size(), ' '));
    for (size_t i = 10; i < kPacketSize; ++i) ASSERT_EQ(p[i], 0) << c.keyword << " " << i;
  }
}

TEST(Packet, SumKeepsOnlyTheLow16Bits) {
  std::vector<uint8_t> wrap(258, 0xFF);  // 65790 wraps to 254
  EXPECT_EQ(PacketSum(wrap), 254);
}

// Ten keyword bytes and eight payload bytes put the sum at 18 and 19. The payload reads as 0x100
// and 0x1FF, low byte first.
TEST(Packet, SumFollowsThePayload) {
  const auto payload = Bytes({0x00, 0x01, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00});
  const Packet p = BuildPacket(cmd::kDownload, payload);
  uint16_t sum = 0;
  for (int i = 0; i < 18; ++i) sum = uint16_t(sum + p[i]);
  EXPECT_EQ(p[18], sum >> 8);
  EXPECT_EQ(p[19], sum & 0xFF);
  for (size_t i = 20; i < kPacketSize; ++i) EXPECT_EQ(p[i], 0);
}

// A keyword longer than its field would not fit the packet, and a command with no reply length or
// no polls would wait for nothing.
TEST(Packet, KeywordTableIsWellFormed) {
  for (const CommandSpec& c : cmd::kAll) {
    EXPECT_LE(c.keyword.size(), kKeywordSize) << c.keyword;
    EXPECT_GT(c.replyLength, 0) << c.keyword;
    EXPECT_GT(c.polls, 0) << c.keyword;
    for (char ch : c.keyword) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || ch == '_' || ch == ' ');
  }
}

}  // namespace
}  // namespace ordevan
