// The simulated unit over its pseudo-terminal: what it answers, what it stores, what it records
// and how its faults show on the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

#include "SimLine.h"
#include "unitsim/UnitSim.h"

namespace ordevan::unitsim {
namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Cat;
using simtest::Le;
using simtest::MakePacket;
using simtest::Pw;
using simtest::SimLine;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Multi-byte numbers in the unit's replies, and in the SETINFO record, go most significant byte
// first, while the addresses in command payloads go through Le, least significant first.
// Be32(1234) gives 00 00 04 D2.
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The 0u start value makes the addition run in unsigned; the cast then keeps the low eight bits,
// which is the answer the tests expect for a transfer block.
uint8_t Sum8(const Bytes& b) { return uint8_t(std::accumulate(b.begin(), b.end(), 0u)); }

// A repeatable filling that shows misplaced data. The step of 7 is odd, so 256 neighbouring bytes
// all differ, and i >> 8 keeps the second 256 bytes from repeating the first: with seed 1, byte 0
// is 31 and byte 256 is 32.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
  return b;
}

// Takes out the pauses between the parts of an answer so that the tests run quickly. A test that
// depends on such a pause sets it again through SetBehaviour.
Options FastOptions() {
  Options o;
  o.behaviour.stageGapMs = 0;
  o.behaviour.fpgaFinalDelayMs = 0;
  return o;
}

// Gives each test a freshly started unit and one open line to it. Tests set up state or faults on
// sim_, talk through Exchange, then compare the reply with what sim_ recorded. Exchange settles
// before it returns, so the record can be read right after it; a test that uses line_->Send
// directly has to call Settle itself.
class UnitSimTest : public ::testing::Test {
 protected:
  // The unit has to be started before its path is opened. The ASSERTs leave just this function,
  // but as it runs inside SetUp, a failure here also keeps the test body from running.
  void StartUnit(Options options = FastOptions()) {
    sim_ = std::make_unique<UnitSim>(std::move(options));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    line_ = std::make_unique<SimLine>(sim_->SlavePath());
    ASSERT_TRUE(line_->Ok());
  }
  void SetUp() override { StartUnit(); }

  // Everything sent so far has been handled and nothing more is on its way.
  void Settle() { ASSERT_TRUE(sim_->WaitQuiescent(line_->SentCount(), 5s)); }

  // Sends, waits for the reply's length (0: for nothing), lets the unit settle and collects
  // whatever else it sent.
  Bytes Exchange(const Bytes& packet, std::size_t replyLength) {
    // With replyLength 0 the read returns at once, so Settle does the waiting. Bytes beyond the
    // expected length are appended to the reply and not discarded; a unit that says too much
    // therefore fails the comparison in the test.
    Bytes reply = line_->Exchange(packet, replyLength);
    Settle();
    // This has to come after Settle: before it, the unit could still be sending and late bytes
    // would turn up in the next exchange.
    const Bytes extra = line_->ReadPending();
    reply.insert(reply.end(), extra.begin(), extra.end());
    return reply;
  }

  // Members are destroyed in reverse order, so the line's descriptor is closed before the
  // simulator goes away.
  std::unique_ptr<UnitSim> sim_;
  std::unique_ptr<SimLine> line_;
};

TEST_F(UnitSimTest, GetInfoReportsTheStateInItsLayout) {
  // The values differ from one another, and the wider ones have unequal bytes, so that a swapped
  // field or a wrong byte order shows up in the comparison.
  sim_->Mutate([](UnitState& s) {
    s.keyLock = 1;
    s.firmwareVersion = 0x0121;
    s.dataStart = 0x00012340;
    s.dataEnd = 0x0001237F;
    s.dataChecksum = 0x0000BEEF;
    s.deviceType = 3;
    s.vdd = 33;
    s.vpp = 125;
    s.cappedVpp = 110;
    s.optionBits = 0x42;
    s.memoryEnd = 0x0003FFFF;
    s.successCount = 1234;
    s.failCount = 7;
    s.secondAddress = 0x00100000;
    s.manufacturer = 0x1234;
    s.fpgaPresent = 0;
    s.SetPartName("S3F94C4EZZ-AVB4");
  });
  const Bytes r = Exchange(MakePacket("GETINFO"), 64);
  // This has to be fatal: the loop below slices the reply at fixed offsets and would run past the
  // end of a shorter one.
  ASSERT_EQ(r.size(), 64u);
  struct Field {
    std::size_t offset;
    Bytes bytes;
  };
  // The fields follow one another without gaps and fill the packet: the part name starts at 48,
  // and its 15 letters plus the closing zero end at 64.
  const Field fields[] = {
      {0, Text("ORDEVAN-Q")},       {9, {1}},
      {10, {0x01, 0x21}},           {12, Be32(0x00012340)},
      {16, Be32(0x0001237F)},       {20, {0x00, 0x00, 0xBE, 0xEF}},
      {24, {3}},                    {25, {33}},
      {26, {125}},                  {27, {110}},
      {28, {0x42}},                 {29, Be32(0x0003FFFF)},
      {33, Be32(1234)},             {37, Be32(7)},
      {41, Be32(0x00100000)},       {45, {0x12, 0x34}},
      {47, {0}},                    {48, Cat({Text("S3F94C4EZZ-AVB4"), {0}})},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(Bytes(r.begin() + long(f.offset), r.begin() + long(f.offset + f.bytes.size())), f.bytes)
        << "offset " << f.offset;
  }
}

// A settings record whose every field differs from the unit's start values.
Bytes SettingsPacket(uint8_t mask) {
  // The first payload byte is the group mask, followed by a zero. The record is sent complete
  // whatever the mask says, so the unit has to pick out the groups itself. With the ten keyword
  // bytes it takes 55 of the 64 bytes, and it carries no check sum. The eight letters of the name
  // are padded with zeros to 16.
  Bytes payload = {mask, 0};
  payload = Cat({payload, Be32(0x100), Be32(0x1FFF), Be32(0x0000ABCD), {5, 33, 110, 105, 0x07},
                 Be32(0xFFFF), Be32(0x8000), {0x0A, 0x0B}, Text("S3F9454B"), Bytes(8, 0)});
  return MakePacket("SETINFO", payload, false);
}

// Mask bits 1, 4, 8 and 16 select range, VDD, VPP and options, and 2 selects the device. The
// capped VPP belongs to two groups: it is stored with bit 2 as well as with bit 8. Mask 30 is 2 +
// 4 + 8 + 16, so everything but the range changes.
TEST_F(UnitSimTest, SetInfoStoresOnlyTheGroupsOfItsMask) {
  const UnitState start = sim_->State();
  struct Case {
    uint8_t mask;
    bool range, device, vdd, vpp, capped, options;
  };
  const Case cases[] = {
      {1, true, false, false, false, false, false},  {2, false, true, false, false, true, false},
      {4, false, false, true, false, false, false},  {8, false, false, false, true, true, false},
      {16, false, false, false, false, false, true}, {30, false, true, true, true, true, true},
      {31, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    // Puts the start values back; otherwise fields stored under an earlier mask would look as if
    // the present one had stored them.
    sim_->Mutate([&](UnitState& s) { s = start; });
    const Bytes reply = Exchange(SettingsPacket(c.mask), 1);
    ASSERT_EQ(reply.size(), 1u) << int(c.mask);
    // For SETINFO a zero byte means refusal, so any other value counts as success here.
    EXPECT_NE(reply[0], 0) << int(c.mask);
    const UnitState s = sim_->State();
    // Holds when a selected group has its new values, and also when a group that was not selected
    // does not have them. The second half works because the record differs from the start values.
    const auto changed = [&](bool group, bool isNew) { return group == isNew; };
    EXPECT_TRUE(changed(c.range, s.dataStart == 0x100 && s.dataEnd == 0x1FFF && s.dataChecksum == 0xABCD))
        << int(c.mask);
    EXPECT_TRUE(changed(c.device, s.deviceType == 5 && s.memoryEnd == 0xFFFF && s.secondAddress == 0x8000 &&
                                      s.manufacturer == 0x0A0B && s.PartName() == "S3F9454B"))
        << int(c.mask);
    EXPECT_TRUE(changed(c.vdd, s.vdd == 33)) << int(c.mask);
    EXPECT_TRUE(changed(c.vpp, s.vpp == 110)) << int(c.mask);
    EXPECT_TRUE(changed(c.capped, s.cappedVpp == 105)) << int(c.mask);
    EXPECT_TRUE(changed(c.options, s.optionBits == 0x07)) << int(c.mask);
  }
  EXPECT_THAT(sim_->Violations(), IsEmpty());
}

TEST_F(UnitSimTest, DownloadStoresTheBlocksAndAnswersEachWithItsSum) {
  // Base 0x40, last address 0x48B: (0x48B - 0x40) / 512 + 1 = 3 blocks.
  ASSERT_EQ(Exchange(MakePacket("DOWNLOAD", Cat({Le(0x40), Le(0x48B)})), 1), Bytes{'Z'});
  Bytes all;
  // Blocks are sent at their full 512 bytes even at the end of the range. The last address lies
  // 1099 bytes above the base, so the third block has 76 bytes inside the range and 436 beyond it.
  for (unsigned i = 0; i < 3; ++i) {
    const Bytes block = Pattern(512, i + 1);
    all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(Exchange(block, 1), Bytes{Sum8(block)}) << "block " << i + 1;
  }
  EXPECT_FALSE(sim_->InTransfer());
  // The expected data is all 1536 bytes, up to 0x63F, so the part of the third block beyond the
  // last address is stored too.
  EXPECT_EQ(sim_->BufferBytes(0x40, all.size()), all);
  EXPECT_EQ(sim_->BufferBytes(0, 0x40), Bytes(0x40, 0xFF));  // below the base: untouched
  // Back to command packets.
  EXPECT_EQ(Exchange(MakePacket("GETINFO"), 64).size(), 64u);

  // Five frames: the DOWNLOAD packet, its three blocks and the GETINFO. Block frames carry the
  // keyword of their transfer and an index that counts from 1, which here equals their place in
  // the record.
  const std::vector<ReceivedFrame> rec = sim_->Received();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(rec[0].kind, FrameKind::kPacket);
  EXPECT_EQ(rec[0].bytes, MakePacket("DOWNLOAD", Cat({Le(0x40), Le(0x48B)})));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rec[i].kind, FrameKind::kBlock);
    EXPECT_EQ(rec[i].keyword, "DOWNLOAD");
    EXPECT_EQ(rec[i].blockIndex, i);
    EXPECT_TRUE(rec[i].answered);
  }
  EXPECT_THAT(sim_->Violations(), IsEmpty());
}

TEST_F(UnitSimTest, WrongSumAtBlockNThenTheStopBlockEndsTheTransfer) {
  Faults f;
  std::string error;
  // The fault is given as text, so this also checks that the parser's result reaches the unit.
  ASSERT_TRUE(ParseFault("DOWNLOAD:block-sum=2", f, error)) << error;
  sim_->SetFaults(f);
  // 0xFFF as last address means eight blocks, so after block 2 the transfer is still open and a
  // stop block has something to end.
  ASSERT_EQ(Exchange(MakePacket("DOWNLOAD", Cat({Le(0), Le(0xFFF)})), 1), Bytes{'Z'});
  const Bytes b1 = Pattern(512, 1);
  const Bytes b2 = Pattern(512, 2);
  EXPECT_EQ(Exchange(b1, 1), Bytes{Sum8(b1)});
  EXPECT_EQ(Exchange(b2, 1), Bytes{uint8_t(Sum8(b2) + 1)});
  // A stop block has the full block size and is known by its first 13 bytes. The rest stays as it
  // was in block 2, since the console may reuse its block buffer.
  Bytes stop = b2;
  std::copy_n("STOP DOWNLOAD", 13, stop.begin());
  EXPECT_THAT(Exchange(stop, 0), IsEmpty());  // the stop block is not answered
  EXPECT_FALSE(sim_->InTransfer());
  // Shows that the unit reads command packets again. If it were still in the transfer, these 64
  // bytes would be taken as the start of a block.
  EXPECT_EQ(Exchange(MakePacket("GETCOUNT"), 9).front(), 'Z');

  const std::vector<ReceivedFrame> rec = sim_->Received();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(rec[3].kind, FrameKind::kStopBlock);
  EXPECT_FALSE(rec[3].answered);
  EXPECT_EQ(rec[3].bytes, stop);
  EXPECT_THAT(sim_->Violations(), IsEmpty());
}

// The upgrade has its own stop text, "STOP UPGRADE", which is not built from its keyword
// FWUPGRADE. A download's stop text in this place is reported and gets no answer.
TEST_F(UnitSimTest, AStopTextOfTheOtherTransferIsAViolation) {
  ASSERT_EQ(Exchange(MakePacket("FWUPGRADE", Cat({Le(0), Le(1023)})), 1), Bytes{'Z'});
  Bytes stop(512, 0);
  std::copy_n("STOP DOWNLOAD", 13, stop.begin());
  EXPECT_THAT(Exchange(stop, 0), IsEmpty());
  EXPECT_THAT(sim_->Violations(), ElementsAre(HasSubstr("does not begin with \"STOP UPGRADE\"")));
}

// The reply to PROGRAM is 'Z', then a ten-byte message for each stage, padded with spaces, then a
// ten-byte RESULT. WRITE appears even with no option bit set; the other stages are added around it
// in a fixed order. Options 0x07 give four stages, so 1 + 10 * (4 + 1) = 51 bytes.
TEST_F(UnitSimTest, ProgramStagesFollowTheOptionBitsAndEndInTheInjectedMask) {
  sim_->MutateFaults([](Faults& f) { f.programMask = 0x02; });
  struct Case {
    uint8_t options;
    std::vector<std::string> stages;
  };
  const Case cases[] = {
      {0x00, {"WRITE"}},
      {0x02, {"WRITE", "VERIFY"}},
      {0x07, {"ERASE", "CHECK", "WRITE", "VERIFY"}},
      {0x48, {"WRITE", "PROGRAM", "PROTECTION"}},
      {0x7F, {"ERASE", "CHECK", "WRITE", "VERIFY", "PROGRAM", "PROTECTION"}},
  };
  uint32_t runs = 0;
  for (const Case& c : cases) {
    // Changes the option bits alone, so the counters go on adding up from case to case, which the
    // totals below rely on.
    sim_->Mutate([&](UnitState& s) { s.optionBits = c.options; });
    const std::size_t length = 1 + 10 * (c.stages.size() + 1);
    const Bytes r = Exchange(MakePacket("PROGRAM"), length);
    ASSERT_EQ(r.size(), length) << int(c.options);
    EXPECT_EQ(r[0], 'Z');
    for (std::size_t i = 0; i < c.stages.size(); ++i) {
      Bytes expected = Text(c.stages[i]);
      expected.resize(10, ' ');
      EXPECT_EQ(Bytes(r.begin() + long(1 + 10 * i), r.begin() + long(11 + 10 * i)), expected)
          << int(c.options) << " stage " << i;
    }
    // RESULT is six letters, the mask byte and three zeros. Bit 0 of the mask is socket 1, so 0x02
    // reports socket 2 as failed.
    const Bytes result(r.end() - 10, r.end());
    EXPECT_EQ(result, Cat({Text("RESULT"), {0x02, 0, 0, 0}})) << int(c.options);
    ++runs;
    // One failing socket of eight per run.
    EXPECT_EQ(sim_->State().successCount, 7 * runs);
    EXPECT_EQ(sim_->State().failCount, runs);
  }
  // A socket's own count goes up with its successes. Socket 1 passed in every run, while socket 2,
  // at index 1, was failed by the injected mask each time.
  EXPECT_EQ(sim_->State().sockets[0].count, runs);
  EXPECT_EQ(sim_->State().sockets[1].count, 0u);
}

// The 21 bytes are 'Z', the WRITE stage and RESULT, the same on the line in both settings. Only
// the record of single writes tells them apart: the first one has 1 byte, or 1 + 10 = 11 when
// joined.
TEST_F(UnitSimTest, ProgramSendsZAndTheFirstStageInOneWriteWhenAsked) {
  for (bool together : {false, true}) {
    Behaviour b = sim_->GetBehaviour();
    b.programZWithFirstStage = together;
    sim_->SetBehaviour(b);
    // Without this, the second round would find the first round's opening write at the front of
    // the record.
    sim_->ClearRecord();
    ASSERT_EQ(Exchange(MakePacket("PROGRAM"), 21).size(), 21u);
    const std::vector<SentChunk> sent = sim_->Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().bytes.size(), together ? 11u : 1u);
    EXPECT_EQ(sent.front().bytes.front(), 'Z');
  }
}

// The steps build on one another: what PROGRAM writes is what the next VERIFY finds and what ERASE
// later removes, so their order must stay.
TEST_F(UnitSimTest, SocketOperationsJudgeTheDevicesAgainstTheBuffer) {
  const Bytes data = Pattern(256, 9);
  sim_->WriteBuffer(0, data);
  // The sockets array counts from 0, while WriteDevice and DeviceBytes take socket numbers from 1.
  // Index 7 is thus socket 8, bit 0x80 in the masks.
  sim_->Mutate([](UnitState& s) {
    s.dataStart = 0;
    s.dataEnd = 255;
    s.memoryEnd = 0xFFFF;
    s.sockets[7].present = false;  // socket 8 is empty: it fails everything
  });
  struct Step {
    const char* keyword;
    std::function<void()> before;
    uint8_t mask;
  };
  // Flipping one byte in socket 3 adds bit 0x04 to the empty socket's 0x80, giving 0x84. In the
  // last step the devices are blank and would fail with 0xFF, so the answer 0x05 shows that an
  // injected mask replaces the judged one.
  const Step steps[] = {
      {"BLANKCHECK", nullptr, 0x80},
      {"VERIFY", nullptr, 0xFF},  // blank devices do not match the buffer
      {"PROGRAM", nullptr, 0x80},
      {"VERIFY", nullptr, 0x80},
      {"VERIFY", [&] { sim_->WriteDevice(3, 5, Bytes{uint8_t(~data[5])}); }, 0x84},
      {"BLANKCHECK", nullptr, 0xFF},
      {"ERASE", nullptr, 0x80},
      {"BLANKCHECK", nullptr, 0x80},
      {"VERIFY", [&] { sim_->MutateFaults([](Faults& f) { f.verifyMask = 0x05; }); }, 0x05},
  };
  for (const Step& s : steps) {
    if (s.before) s.before();
    const bool program = std::string_view(s.keyword) == "PROGRAM";
    const Bytes r = Exchange(MakePacket(s.keyword), program ? 21 : 7);
    ASSERT_EQ(r.size(), program ? 21u : 7u) << s.keyword;
    // Both slices are the seven bytes of "RESULT" and mask. In a PROGRAM reply three zeros follow
    // the mask, so the slice stops three bytes before the end.
    const Bytes result(r.end() - (program ? 10 : 7), r.end() - (program ? 3 : 0));
    EXPECT_EQ(result, Cat({Text("RESULT"), {s.mask}})) << s.keyword;
  }
}

TEST_F(UnitSimTest, ChecksumsAreSixteenBitSumsOverTheDataRange) {
  sim_->WriteBuffer(0x100, Bytes{0x01, 0x02, 0x03, 0x04});
  sim_->WriteDevice(1, 0x100, Bytes{0x10, 0x20});
  // The end address is inclusive: 0x100 to 0x107 is eight bytes. Those not written above still
  // hold 0xFF and count in the sum.
  sim_->Mutate([](UnitState& s) {
    s.dataStart = 0x100;
    s.dataEnd = 0x107;
  });
  // Buffer: 1 + 2 + 3 + 4 + 4 * 0xFF; device: 0x10 + 0x20 + 6 * 0xFF.
  EXPECT_EQ(Exchange(MakePacket("BUFCHKSUM"), 8), Cat({Text("RESULT"), {0x04, 0x06}}));
  // CHECKSUM reads the device in socket 1: 0x30 + 0x5FA = 0x62A, sent high byte first.
  EXPECT_EQ(Exchange(MakePacket("CHECKSUM"), 8), Cat({Text("RESULT"), {0x06, 0x2A}}));
}

TEST_F(UnitSimTest, PasswordsCountersAndKeyLockAnswerAsTheUnit) {
  sim_->Mutate([](UnitState& s) {
    s.successCount = 1234;
    s.failCount = 7;
  });
  struct Step {
    Bytes packet;
    Bytes reply;
  };
  // The order matters: a wrong password comes before the right one to show that it changed
  // nothing, and the later steps need the new password set by SET_PW. CLEARCOUNT refuses with 0xE4
  // where the others say 'N'. KEYLOCK adds the lock state after its status, so the refused attempt
  // still reports 0.
  const Step steps[] = {
      {MakePacket("GETCOUNT"), Cat({{'Z'}, Be32(1234), Be32(7)})},
      {MakePacket("CHECK_PW", Pw("WRONG"), false), {'N'}},
      {MakePacket("CHECK_PW", Pw(kDefaultPassword), false), {'Z'}},
      {MakePacket("CLEARCOUNT", Pw("WRONG")), {0xE4}},
      {MakePacket("GETCOUNT"), Cat({{'Z'}, Be32(1234), Be32(7)})},
      {MakePacket("CLEARCOUNT", Pw(kDefaultPassword)), {'Z'}},
      {MakePacket("GETCOUNT"), Cat({{'Z'}, Be32(0), Be32(0)})},
      {MakePacket("KEYLOCK", Cat({{1}, Pw("WRONG")}), false), {'N', 0}},
      {MakePacket("KEYLOCK", Cat({{1}, Pw(kDefaultPassword)}), false), {'Z', 1}},
      {MakePacket("SET_PW", Cat({Pw("WRONG"), Pw("NEW1")})), {'N'}},
      {MakePacket("SET_PW", Cat({Pw(kDefaultPassword), Pw("NEW1")})), {'Z'}},
      {MakePacket("CHECK_PW", Pw(kDefaultPassword), false), {'N'}},
      {MakePacket("KEYLOCK", Cat({{0}, Pw("NEW1")}), false), {'Z', 0}},
  };
  int i = 0;
  for (const Step& s : steps) EXPECT_EQ(Exchange(s.packet, s.reply.size()), s.reply) << "step " << i++;
  EXPECT_EQ(sim_->State().password, "NEW1");
  // A refused password is a normal answer and leaves no violation.
  EXPECT_THAT(sim_->Violations(), IsEmpty());
}

TEST_F(UnitSimTest, PageReadsAndSocketFieldsHaveTheirLayouts) {
  const Bytes page = Pattern(256, 4);
  sim_->WriteBuffer(0x1230, page);
  sim_->WriteDevice(1, 0x100, page);
  sim_->Mutate([](UnitState& s) {
    // Names take eight bytes each in the SOCKET ID reply. A shorter one such as "SOCKET1" ends in
    // a zero byte, but one of eight letters fills its place and has no terminator.
    s.sockets[1].id = "ABCDEFGH";  // eight letters, no zero byte
    s.sockets[2].count = 100000;
  });
  EXPECT_EQ(Exchange(MakePacket("DUMPBUFFER", Le(0x1230)), 256), page);
  EXPECT_EQ(Exchange(MakePacket("READBUFFER", Le(0x1230), false), 256), page);
  EXPECT_EQ(Exchange(MakePacket("DUMPDEVICE", Le(0x100)), 256), page);
  // The last page of the buffer, then beyond it.
  EXPECT_EQ(Exchange(MakePacket("READBUFFER", Le(0x17FF00), false), 256), Bytes(256, 0xFF));
  // An address past the buffer's end still gets a full page, filled with 0xFF.
  EXPECT_EQ(Exchange(MakePacket("READBUFFER", Le(0x180000), false), 256), Bytes(256, 0xFF));

  const Bytes ids = Exchange(MakePacket("SOCKET ID", {}, false), 64);
  ASSERT_EQ(ids.size(), 64u);
  EXPECT_EQ(Bytes(ids.begin(), ids.begin() + 8), Cat({Text("SOCKET1"), {0}}));
  EXPECT_EQ(Bytes(ids.begin() + 8, ids.begin() + 16), Text("ABCDEFGH"));
  const Bytes counts = Exchange(MakePacket("SOCKET CNT", {}, false), 64);
  ASSERT_EQ(counts.size(), 64u);
  // Each socket takes eight bytes here, a four-byte count and four zeros, so index 2 starts at
  // byte 16.
  EXPECT_EQ(Bytes(counts.begin() + 16, counts.begin() + 24), Cat({Be32(100000), Bytes(4, 0)}));

  sim_->MutateFaults([](Faults& f) { f.dumpDeviceError = "VPP Error"; });
  // The error text stands at the start of a reply of the usual 256 bytes, so the length alone does
  // not tell an error from a page.
  const Bytes error = Exchange(MakePacket("DUMPDEVICE", Le(0)), 256);
  ASSERT_EQ(error.size(), 256u);
  EXPECT_EQ(Bytes(error.begin(), error.begin() + 9), Text("VPP Error"));
}

TEST_F(UnitSimTest, FpgaCodeEndsWithThePresentFlagAloneOrWithTheLastSum) {
  for (bool oneWrite : {false, true}) {
    // Cleared in each round; the flag left by the first would otherwise make the second pass
    // whether or not it set it.
    sim_->Mutate([](UnitState& s) { s.fpgaPresent = 0; });
    Behaviour b = sim_->GetBehaviour();
    b.fpgaFinalWithLastSum = oneWrite;
    sim_->SetBehaviour(b);
    sim_->ClearRecord();
    // 600 bytes of image: two blocks, the second holding 88 bytes and 0xFF filling.
    EXPECT_EQ(Exchange(MakePacket("FPGACODE", Cat({Le(0), Le(599)})), 1).size(), 1u);
    const Bytes b1 = Pattern(512, 1);
    Bytes b2 = Pattern(88, 2);
    b2.resize(512, 0xFF);
    EXPECT_EQ(Exchange(b1, 1), Bytes{Sum8(b1)});
    // The last block is answered with two bytes, its sum and the present flag.
    EXPECT_EQ(Exchange(b2, 2), (Bytes{Sum8(b2), 1}));
    const std::vector<SentChunk> sent = sim_->Sent();
    // The writes are the answer to the command, two sums and the flag; joining the flag to the
    // last sum leaves three.
    ASSERT_EQ(sent.size(), oneWrite ? 3u : 4u);
    EXPECT_EQ(sent.back().bytes, oneWrite ? (Bytes{Sum8(b2), 1}) : Bytes{1});
    EXPECT_EQ(sim_->State().fpgaPresent, 1);
    // The image is cut at its 600 bytes, so unlike a download the filling of the last block is not
    // kept.
    EXPECT_EQ(sim_->FpgaImage(), Cat({b1, Bytes(b2.begin(), b2.begin() + 88)}));
  }
}

// Last address 511 makes a single block, and its answer completes the upgrade: the image is in
// place and the version has gone up by one.
TEST_F(UnitSimTest, FirmwareUpgradeInstallsTheImageAndItsVersion) {
  sim_->Mutate([](UnitState& s) { s.firmwareVersion = 0x0121; });
  EXPECT_EQ(Exchange(MakePacket("FWUPGRADE", Cat({Le(0), Le(511)})), 1), Bytes{'Z'});
  const Bytes block = Pattern(512, 3);
  EXPECT_EQ(Exchange(block, 1), Bytes{Sum8(block)});
  EXPECT_EQ(sim_->FirmwareImage(), block);
  EXPECT_EQ(sim_->State().firmwareVersion, 0x0122);
}

struct ReplyFaultCase {
  const char* fault;
  Bytes reply;  // what the line carries after GETCOUNT
};

TEST_F(UnitSimTest, ReplyFaultsShapeTheBytesOnTheLine) {
  sim_->Mutate([](UnitState& s) {
    s.successCount = 3;
    s.failCount = 2;
  });
  const Bytes good = Cat({{'Z'}, Be32(3), Be32(2)});
  // The status replaces just the first byte and the counters still follow. The partial length
  // counts the garbage too: with two garbage bytes, partial=4 leaves two bytes of the real reply.
  const ReplyFaultCase cases[] = {
      {"GETCOUNT:silent", {}},
      {"GETCOUNT:status=N", Cat({{'N'}, Be32(3), Be32(2)})},
      {"GETCOUNT:partial=3", {'Z', 0, 0}},
      {"GETCOUNT:garbage=A55A", Cat({{0xA5, 0x5A}, good})},
      {"GETCOUNT:garbage=A55A,partial=4", {0xA5, 0x5A, 'Z', 0}},
      {"GETCOUNT:delay=20", good},
      {"GETINFO:silent", good},  // another keyword's fault leaves GETCOUNT alone
  };
  for (const ReplyFaultCase& c : cases) {
    // A new Faults for each case, because ParseFault adds to what it is given.
    Faults f;
    std::string error;
    ASSERT_TRUE(ParseFault(c.fault, f, error)) << error;
    sim_->SetFaults(f);
    sim_->ClearRecord();
    EXPECT_EQ(Exchange(MakePacket("GETCOUNT"), c.reply.size()), c.reply) << c.fault;
    ASSERT_EQ(sim_->Received().size(), 1u);
    EXPECT_EQ(sim_->Received()[0].answered, !c.reply.empty()) << c.fault;
  }
}

// The commands themselves are valid, the CLEARCOUNT even has the right password, so it is the
// injected refusal alone that keeps their effects from happening.
TEST_F(UnitSimTest, ARefusingStatusSkipsTheCommandsEffect) {
  sim_->MutateFaults([](Faults& f) {
    f.replies["DOWNLOAD"].status = 'N';
    f.replies["CLEARCOUNT"].status = 0xE4;
    f.replies["SETINFO"].status = 0;
  });
  sim_->Mutate([](UnitState& s) { s.successCount = 9; });
  EXPECT_EQ(Exchange(MakePacket("DOWNLOAD", Cat({Le(0), Le(0xFFF)})), 1), Bytes{'N'});
  // If the unit had begun a transfer after its 'N', it would take the next packet for block data.
  EXPECT_FALSE(sim_->InTransfer());
  EXPECT_EQ(Exchange(MakePacket("CLEARCOUNT", Pw(kDefaultPassword)), 1), Bytes{0xE4});
  EXPECT_EQ(sim_->State().successCount, 9u);
  EXPECT_EQ(Exchange(SettingsPacket(31), 1), Bytes{0});
  EXPECT_EQ(sim_->State().dataEnd, 0u);
}

TEST_F(UnitSimTest, APacketWithAViolationIsRecordedAndNotAnswered) {
  Bytes bad = MakePacket("GETINFO");
  // GETINFO and three spaces add up to 0x026C, stored at offsets 10 and 11. Flipping the lowest
  // bit of the second byte makes it 0x026D.
  bad[11] ^= 1;
  EXPECT_THAT(Exchange(bad, 0), IsEmpty());
  EXPECT_EQ(sim_->BytesSent(), 0u);
  EXPECT_EQ(Exchange(MakePacket("GETINFO"), 64).size(), 64u);
  const std::vector<ReceivedFrame> rec = sim_->Received();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].bytes, bad);
  EXPECT_FALSE(rec[0].answered);
  EXPECT_TRUE(rec[1].answered);
  EXPECT_THAT(sim_->Violations(), ElementsAre("GETINFO: bad check sum at offset 10: got 0x026D, expected 0x026C"));
  // Two packets of 64 bytes: the rejected one was consumed whole, so the next began at the right
  // place.
  EXPECT_EQ(sim_->BytesReceived(), 128u);
}

TEST_F(UnitSimTest, AnIncompleteBlockIsDroppedAfterTheFrameTimeOut) {
  Behaviour b = sim_->GetBehaviour();
  // Short, so that the test does not wait long for the unit to give up on the block.
  b.frameTimeoutMs = 30;
  sim_->SetBehaviour(b);
  ASSERT_EQ(Exchange(MakePacket("DOWNLOAD", Cat({Le(0), Le(0xFFF)})), 1), Bytes{'Z'});
  // A console that forgot the blocks and went on with its next command.
  EXPECT_THAT(Exchange(MakePacket("GETINFO"), 0), IsEmpty());
  // Exchange returned after the unit had settled, which here includes the time-out. The 64 bytes
  // were taken as the start of a block, and dropping them also ended the transfer.
  EXPECT_FALSE(sim_->InTransfer());
  EXPECT_THAT(sim_->Violations(),
              ElementsAre(AllOf(HasSubstr("short block: 64 of 512"), HasSubstr("like a GETINFO packet"))));
  EXPECT_EQ(sim_->Received().back().kind, FrameKind::kFragment);
  EXPECT_EQ(Exchange(MakePacket("GETINFO"), 64).size(), 64u);
}

TEST_F(UnitSimTest, HangUpAtAKeywordClosesTheLineUnanswered) {
  sim_->MutateFaults([](Faults& f) { f.replies["PROGRAM"].hangUp = true; });
  // Sent directly and not through Exchange, so that the hang-up is seen on the line first and the
  // unit's record is looked at after it.
  line_->Send(MakePacket("PROGRAM"));
  EXPECT_TRUE(line_->HungUp());
  Settle();
  EXPECT_TRUE(sim_->HungUp());
  EXPECT_EQ(sim_->BytesSent(), 0u);
  ASSERT_EQ(sim_->Received().size(), 1u);
  EXPECT_FALSE(sim_->Received()[0].answered);
}

// A cable pulled while the unit programs: the parts are written and counted, the stage
// messages stop at the hang-up and RESULT never goes out.
TEST_F(UnitSimTest, HangUpAfterAKeywordLetsTheCommandTakeEffect) {
  Behaviour b = sim_->GetBehaviour();
  // The hang-up at 300 ms has to fall after 'Z' and before RESULT, so the stages need a real gap.
  // Changing one of the two times means checking the other.
  b.stageGapMs = 200;
  sim_->SetBehaviour(b);
  sim_->MutateFaults([](Faults& f) { f.replies["PROGRAM"].hangUpAfterMs = 300; });
  sim_->Mutate([](UnitState& s) {
    s.dataStart = 0;
    s.dataEnd = 0xFF;
  });
  sim_->WriteBuffer(0, Pattern(256, 3));
  line_->Send(MakePacket("PROGRAM"));
  EXPECT_EQ(line_->Read(1), Bytes{'Z'});
  // How many stage bytes arrive depends on timing, so they are not compared. The read ends when
  // poll reports the closed line.
  line_->Read(kPacketSize);  // whatever stage messages come before the line closes
  EXPECT_TRUE(line_->HungUp());
  Settle();
  EXPECT_TRUE(sim_->HungUp());
  for (const SentChunk& c : sim_->Sent()) {
    EXPECT_THAT(std::string(c.bytes.begin(), c.bytes.end()), ::testing::Not(HasSubstr("RESULT")));
  }
  EXPECT_EQ(sim_->State().successCount, 8u);
  // Looks at the last socket, so that writing just the first ones would not pass.
  EXPECT_EQ(sim_->DeviceBytes(8, 0, 256), Pattern(256, 3));
}

TEST_F(UnitSimTest, HangUpAtBlockNAnswersTheBlocksBeforeIt) {
  // With no keyword set, the fault applies to any transfer. Block numbers start at 1, so block 1
  // is still answered.
  sim_->MutateFaults([](Faults& f) { f.hangUpAtBlock = 2; });
  ASSERT_EQ(Exchange(MakePacket("DOWNLOAD", Cat({Le(0), Le(0xFFF)})), 1), Bytes{'Z'});
  const Bytes b1 = Pattern(512, 1);
  EXPECT_EQ(Exchange(b1, 1), Bytes{Sum8(b1)});
  line_->Send(Pattern(512, 2));
  EXPECT_TRUE(line_->HungUp());
  Settle();
  const std::vector<ReceivedFrame> rec = sim_->Received();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[2].blockIndex, 2);
  EXPECT_FALSE(rec[2].answered);
}

TEST_F(UnitSimTest, HangUpFromTheTestLeavesAQuiescentUnit) {
  EXPECT_EQ(Exchange(MakePacket("GETINFO"), 64).size(), 64u);
  sim_->HangUp();
  EXPECT_TRUE(line_->HungUp());
  EXPECT_TRUE(sim_->HungUp());
  EXPECT_TRUE(sim_->Quiescent());
  // The second call checks that Stop may be repeated, also on a unit that has already hung up.
  sim_->Stop();
  sim_->Stop();
}

TEST_F(UnitSimTest, PacedOutputStillCarriesTheWholeReply) {
  Behaviour b = sim_->GetBehaviour();
  // With a baud rate set the reply may arrive in pieces; the read collects them until it has 64
  // bytes.
  b.baud = 115200;
  sim_->SetBehaviour(b);
  const Bytes r = Exchange(MakePacket("GETINFO"), 64);
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 9), Text("ORDEVAN-Q"));
  EXPECT_EQ(sim_->BytesSent(), 64u);
}

}  // namespace
}  // namespace ordevan::unitsim
