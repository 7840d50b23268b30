// The unit's packet checks: what it accepts and what it reports as wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimLine.h"
#include "unitsim/Protocol.h"

namespace ordevan::unitsim {
namespace {

using simtest::Bytes;
using simtest::Cat;
using simtest::Le;
using simtest::MakePacket;
using simtest::Pw;
using ::testing::HasSubstr;

// The span has a fixed extent of 64 and does not check the vector's size, so p must hold at least
// 64 bytes.
PacketCheck Check(const Bytes& p) { return CheckPacket(std::span<const uint8_t, 64>(p.data(), 64)); }

// Takes the packet by value, so one base packet can serve several cases. The offset must lie
// inside it, as operator[] does not check.
Bytes With(Bytes p, std::size_t offset, uint8_t value) {
  p[offset] = value;
  return p;
}

TEST(UnitProtocol, GetInfoOfTheWorkedExampleIsAccepted) {
  // Written out by hand so that the sum does not depend on MakePacket. The seven letters add up to
  // 524 and the three spaces to 96, together 620 or 0x026C, stored high byte first at offsets 10
  // and 11.
  Bytes p = {'G', 'E', 'T', 'I', 'N', 'F', 'O', ' ', ' ', ' ', 0x02, 0x6C};
  p.resize(64, 0);
  const PacketCheck c = Check(p);
  EXPECT_EQ(c.keyword, "GETINFO");
  EXPECT_THAT(c.violations, ::testing::IsEmpty());
}

struct GoodCase {
  const char* name;
  Bytes packet;
};

// Names are compared without their padding, but the inner space of "SOCKET ID" stays. Passing
// false to MakePacket builds the packet without a sum, for the commands that carry none.
TEST(UnitProtocol, EveryKeywordWellFormedHasNoViolation) {
  // Several values sit on a limit: SETINFO's 31 sets bits 0 to 4, the highest allowed, and
  // DOWNLOAD's 0x40 is the first multiple of 64 after zero.
  const GoodCase cases[] = {
      {"SET_PW", MakePacket("SET_PW", Cat({Pw("ABC"), Pw("XY")}))},
      {"CHECK_PW", MakePacket("CHECK_PW", Pw("SIMTEST"), false)},
      {"CLEARCOUNT", MakePacket("CLEARCOUNT", Pw("SIMTEST"))},
      {"GETCOUNT", MakePacket("GETCOUNT")},
      {"KEYLOCK", MakePacket("KEYLOCK", Cat({{1}, Pw("SIMTEST")}), false)},
      {"DUMPBUFFER", MakePacket("DUMPBUFFER", Le(0x1230))},
      {"DUMPDEVICE", MakePacket("DUMPDEVICE", Le(0x100))},
      {"DOWNLOAD", MakePacket("DOWNLOAD", Cat({Le(0x40), Le(0x13F)}))},
      {"SETINFO", MakePacket("SETINFO", Bytes{31, 0}, false)},
      {"GETINFO", MakePacket("GETINFO")},
      {"PROGRAM", MakePacket("PROGRAM")},
      {"VERIFY", MakePacket("VERIFY")},
      {"ERASE", MakePacket("ERASE")},
      {"BLANKCHECK", MakePacket("BLANKCHECK")},
      {"CHECKSUM", MakePacket("CHECKSUM")},
      {"BUFCHKSUM", MakePacket("BUFCHKSUM")},
      {"READBUFFER", MakePacket("READBUFFER", Le(0x100), false)},
      {"FWUPGRADE", MakePacket("FWUPGRADE", Cat({Le(0), Le(260839)}))},
      {"FPGACODE", MakePacket("FPGACODE", Cat({Le(0), Le(149553)}))},
      {"SOCKET ID", MakePacket("SOCKET ID", {}, false)},
      {"SOCKET CNT", MakePacket("SOCKET CNT", {}, false)},
  };
  for (const GoodCase& c : cases) {
    const PacketCheck check = Check(c.packet);
    EXPECT_EQ(check.keyword, c.name);
    EXPECT_THAT(check.violations, ::testing::IsEmpty()) << c.name;
  }
}

struct BadCase {
  const char* what;
  Bytes packet;
  const char* violation;  // a part of the one expected violation text
};

// Each packet breaks one rule and must be sound otherwise, because a second violation fails the
// case too.
TEST(UnitProtocol, MalformedPacketsAreNamedPrecisely) {
  // The letters of ERASE give 368 and five spaces 160, so the right sum is 528 or 0x0210; changing
  // offset 11 to 0x11 makes it read 0x0211.
  const Bytes erase = MakePacket("ERASE");
  // The length is given explicitly, since a view made from the bare literal would stop at the
  // first zero and lose the padding under test.
  const Bytes zeroPadded = MakePacket(std::string_view("ERASE\0\0\0\0\0", 10));
  // The numbers miss their limits for one reason each. A password length of 60 starting after
  // offset 10 would end at 71, beyond the 64 bytes. 0x108 leaves 8 when divided by 16, and 0x10 is
  // a multiple of 16 but not of 64. 0x20 is bit 5 alone. A sum on SOCKET ID counts as two filler
  // bytes because that command has no sum and both of its bytes are non-zero.
  const BadCase cases[] = {
      {"wrong sum low byte", With(erase, 11, 0x11), "bad check sum at offset 10: got 0x0211, expected 0x0210"},
      {"sum missing", MakePacket("VERIFY", {}, false), "bad check sum"},
      {"keyword padded with zeros", zeroPadded, "padded with 0x00"},
      {"keyword in small letters", MakePacket("getinfo"), "not in upper case"},
      {"unknown keyword", MakePacket("RESET"), "unknown keyword \"RESET     \""},
      {"filler after the sum", With(erase, 40, 0x41), "non-zero filler: 1 byte(s), the first at offset 40"},
      {"CHECK_PW carrying a sum", MakePacket("CHECK_PW", Pw("AB"), true), "non-zero filler"},
      {"SOCKET ID with a sum", MakePacket("SOCKET ID"), "non-zero filler: 2 byte(s), the first at offset 10"},
      {"password length past the packet", MakePacket("CHECK_PW", Bytes{60}, false), "runs past the packet"},
      {"READBUFFER off a row", MakePacket("READBUFFER", Le(0x108), false), "not a multiple of 16"},
      {"DOWNLOAD base off 64", MakePacket("DOWNLOAD", Cat({Le(0x10), Le(0xFFF)})), "not a multiple of 64"},
      {"FWUPGRADE start not 0", MakePacket("FWUPGRADE", Cat({Le(0x200), Le(0x3FF)})), "start offset 0x00000200 is not 0"},
      {"SETINFO byte 11", MakePacket("SETINFO", Bytes{16, 1}, false), "byte 11 is 0x01"},
      {"SETINFO mask bit 5", MakePacket("SETINFO", Bytes{0x20, 0}, false), "bits above 4"},
      {"SETINFO tail", With(MakePacket("SETINFO", Bytes{16, 0}, false), 60, 7), "first at offset 60"},
      {"KEYLOCK state 2", MakePacket("KEYLOCK", Cat({{2}, Pw("A")}), false), "neither 0 nor 1"},
  };
  for (const BadCase& c : cases) {
    const PacketCheck check = Check(c.packet);
    // An ASSERT, because the next line reads element 0; it ends the whole test, so cases after a
    // failing one are not tried.
    ASSERT_EQ(check.violations.size(), 1u) << c.what << ": " << ::testing::PrintToString(check.violations);
    EXPECT_THAT(check.violations[0], HasSubstr(c.violation)) << c.what;
  }
}

TEST(UnitProtocol, SumFollowsEachPayloadLength) {
  // SET_PW with passwords of 3 and 2 characters: the sum sits at offsets 17 and 18.
  const Bytes p = MakePacket("SET_PW", Cat({Pw("ABC"), Pw("XY")}));
  const PacketCheck c = Check(p);
  // Ten keyword bytes, then a length byte and three characters, then a length byte and two: 10 + 4
  // + 3 = 17. The two sum bytes move the filler to 19.
  EXPECT_EQ(c.payloadEnd, 17u);
  EXPECT_EQ(c.fillerStart, 19u);
  // An eight-character CLEARCOUNT password puts the sum at 19 and 20.
  EXPECT_EQ(Check(MakePacket("CLEARCOUNT", Pw("ABCDEFGH"))).payloadEnd, 19u);
  // CHECK_PW has no sum: the filler starts right after the password.
  EXPECT_EQ(Check(MakePacket("CHECK_PW", Pw("ABCDEFGH"), false)).fillerStart, 19u);
}

}  // namespace
}  // namespace ordevan::unitsim
