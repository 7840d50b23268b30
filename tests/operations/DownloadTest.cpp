#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/FileChecksum.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"
#include "OperationsFixture.h"

namespace ordevan {
namespace {

using testing::ConnectWithDevice;
using testing::FramesOf;
using testing::LoadImage;
using testing::PacketNamed;
using testing::PatternImage;
using testing::SettleUnit;
using testing::SimConsole;
using unitsim::FrameKind;

// What the block for address a must hold: the image, blanks past its end and below S.
std::vector<uint8_t> ExpectedBlock(const std::vector<uint8_t>& image, uint32_t a, uint32_t start) {
  std::vector<uint8_t> block(cmd::kBlockSize, 0xFF);
  for (uint32_t i = 0; i < cmd::kBlockSize; ++i) {
    // The end address plays no part here: a last block that reaches past E still carries the
    // image's own bytes there. With a start of 0x10 and a block at 0, the first 16 bytes stay
    // 0xFF.
    if (a + i >= start && a + i < image.size()) block[i] = image[a + i];
  }
  return block;
}

struct TransferCase {
  const char* name;
  const char* start;
  const char* end;
  std::size_t imageSize;
  // Where the transfer begins, which can lie below the start address: a start of 0x10 gives 0,
  // while 0x40 stays 0x40.
  uint32_t base;
  uint32_t endAddress;
  std::vector<uint32_t> blockAddresses;
  std::vector<std::string> captions;  // after "Download    ", before "Ready"
};

// Consecutive blocks lie one block size apart, so Addresses(0x40, 2) would give 0x40 and 0x240.
std::vector<uint32_t> Addresses(uint32_t from, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(from + uint32_t(i) * cmd::kBlockSize);
  return out;
}

TEST(Download, TransfersTheRangeBlockByBlock) {
  // The captions follow from the bytes done after each block. For the whole 4 KiB image the first
  // block gives 511 * 100 / 4095 = 12. With a start of 0x10 the last gives 4079 * 100 / 4095 = 99.
  // In the one-block case 511 bytes are done over a span of 255, and the caption still reads 100.
  const TransferCase cases[] = {
      {"whole 4 KiB image", "0", "FFF", 4096, 0, 0xFFF, Addresses(0, 8),
       {"Download 12%", "Download 24%", "Download 37%", "Download 49%", "Download 62%",
        "Download 74%", "Download 87%", "Download 100%"}},
      // Done counts from S, the span from the base: the last figure falls short of 100.
      {"start inside the first 64 bytes", "10", "FFF", 4096, 0, 0xFFF, Addresses(0, 8),
       {"Download 12%", "Download 24%", "Download 37%", "Download 49%", "Download 62%",
        "Download 74%", "Download 87%", "Download 99%"}},
      {"one block from an aligned start", "40", "13F", 4096, 0x40, 0x13F, Addresses(0x40, 1),
       {"Download 100%"}},
      {"image shorter than the range", "0", "3FF", 100, 0, 0x3FF, Addresses(0, 2),
       {"Download 49%", "Download 100%"}},
      // The ninth block stands for E alone, past the image's end.
      {"end one past the image", "0", "1000", 4096, 0, 0x1000, Addresses(0, 9),
       {"Download 12%", "Download 24%", "Download 37%", "Download 49%", "Download 62%",
        "Download 74%", "Download 87%", "Download 99%", "Download 100%"}},
      // The device's last address is accepted; the first figures have two blanks.
      {"end at the memory end", "0", "1FFF", 4096, 0, 0x1FFF, Addresses(0, 16),
       {"Download  6%", "Download 12%", "Download 18%", "Download 24%", "Download 31%",
        "Download 37%", "Download 43%", "Download 49%", "Download 56%", "Download 62%",
        "Download 68%", "Download 74%", "Download 81%", "Download 87%", "Download 93%",
        "Download 100%"}},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectWithDevice(s);
    const auto image = PatternImage(c.imageSize);
    LoadImage(s, image, c.start, c.end);
    // Setting up may pump the user interface too, so only the difference counts: one pump for each
    // block, which keeps the window alive during a long transfer.
    const int pumpsBefore = s.Ui().Pumps();
    OnDownload(s.Con());

    const auto request = PacketNamed(s, "DOWNLOAD");
    ASSERT_EQ(request.size(), 64u);
    EXPECT_EQ(std::string(request.begin(), request.begin() + 10), "DOWNLOAD  ");
    // The request holds its addresses low byte first but its sum high byte first, and the SETINFO
    // record further down has its addresses high byte first. Reading either with the wrong helper
    // would swap the bytes.
    EXPECT_EQ(GetLe32(&request[10]), c.base);
    EXPECT_EQ(GetLe32(&request[14]), c.endAddress);
    // The sum covers the ten keyword bytes and the two four-byte addresses, 18 bytes in all.
    EXPECT_EQ(GetBe16(&request[18]), PacketSum(std::span(request).first(18)));

    const auto blocks = FramesOf(s, FrameKind::kBlock);
    ASSERT_EQ(blocks.size(), c.blockAddresses.size());
    const uint32_t start = uint32_t(std::stoul(c.start, nullptr, 16));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].bytes, ExpectedBlock(image, c.blockAddresses[i], start)) << "block " << i;
    }
    EXPECT_TRUE(FramesOf(s, FrameKind::kStopBlock).empty());
    EXPECT_EQ(s.Ui().Pumps() - pumpsBefore, int(blocks.size()));

    std::vector<std::string> captions = {"Download    "};
    captions.insert(captions.end(), c.captions.begin(), c.captions.end());
    captions.push_back("Ready");
    // File Checksum's own indicator comes first.
    const auto& shown = s.Ui().StatusTexts();
    ASSERT_GE(shown.size(), captions.size());
    // Only the tail of the status texts is compared, because what the checksum step showed before
    // it is not part of this test.
    EXPECT_EQ(std::vector<std::string>(shown.end() - long(captions.size()), shown.end()), captions);
    EXPECT_FALSE(s.Ui().ProgressActive());

    EXPECT_EQ(s.ReceivedKeywords(), (std::vector<std::string>{"DOWNLOAD", "SETINFO", "GETINFO"}));
    const auto setinfo = PacketNamed(s, "SETINFO");
    // The mask marks all groups of the record as changed, in contrast to a mask of 0, with which
    // the unit keeps what it has.
    EXPECT_EQ(setinfo[setinfo::kMask], setinfo::kAll);
    // The settings carry the start address as entered and not the lower base the blocks began at.
    EXPECT_EQ(GetBe32(&setinfo[setinfo::kDataStart]), start);
    EXPECT_EQ(GetBe32(&setinfo[setinfo::kDataEnd]), c.endAddress);
    const auto expectedSum = ImageChecksum(image, start, c.endAddress);
    ASSERT_TRUE(expectedSum);
    EXPECT_EQ(GetBe32(&setinfo[setinfo::kChecksum]), *expectedSum);
    // The format pads to four digits but does not cut, so a larger sum shows more digits.
    EXPECT_EQ(s.Form().dataInfo.checksum, FormatText("%04X", unsigned(*expectedSum)));
    // GETINFO shows what the unit now holds.
    EXPECT_EQ(s.Form().settingStart, FormatText("%08X", start));
    EXPECT_EQ(s.Form().settingChecksum, FormatText("%04X", unsigned(*expectedSum)));

    EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"Download..", "File Checksum..",
                                                      "Buffer Checksum...", "Success!!", ""}));
    // The simulated unit records breaches of the protocol, so an exchange can look right on the
    // console and still fail here.
    EXPECT_TRUE(s.Sim().Violations().empty());
  }
}

TEST(Download, PercentTextChangesOnlyWithTheWholePercentage) {
  // 256 blocks over 100 percent: most blocks change nothing on the status bar.
  SimConsole s;
  // The device used by the other tests ends at 0x1FFF and would refuse this range, so one with a
  // larger memory is chosen.
  ConnectWithDevice(s, "S3FMA1U");
  LoadImage(s, PatternImage(0x20000), "0", "1FFFF");
  OnDownload(s.Con());
  ASSERT_EQ(FramesOf(s, FrameKind::kBlock).size(), 256u);
  std::vector<std::string> expected = {"Download    "};
  // Starting at -1 makes the first figure count as a change even though it is 0.
  int last = -1;
  for (uint32_t b = 1; b <= 256; ++b) {
    // Block 1 gives 511 * 100 / 131071 = 0 and adds a caption, block 2 gives 0 again and adds
    // none, and block 3 gives 1535 * 100 / 131071 = 1 and adds the next.
    const int p = int(uint64_t(b * cmd::kBlockSize - 1) * 100 / 0x1FFFF);
    // A one-digit figure gets a second blank, which keeps the caption as wide as with two digits.
    if (p != last) expected.push_back(FormatText(p < 10 ? "Download  %d%%" : "Download %d%%", p));
    last = p;
  }
  expected.push_back("Ready");
  const auto& shown = s.Ui().StatusTexts();
  EXPECT_EQ(std::vector<std::string>(shown.end() - long(expected.size()), shown.end()), expected);
  EXPECT_EQ(s.LogLines().back(), "");
  EXPECT_EQ(s.LogLines()[s.LogLines().size() - 2], "Success!!");
}

TEST(Download, AWrongBlockSumSendsTheStopBlockAtOnce) {
  // The first block, one in the middle and the last of the eight.
  for (int wrongAt : {1, 4, 8}) {
    SCOPED_TRACE(wrongAt);
    unitsim::Options o;
    o.faults.wrongSumAtBlock = wrongAt;
    o.faults.wrongSumKeyword = "DOWNLOAD";
    SimConsole s(o);
    ConnectWithDevice(s);
    LoadImage(s, PatternImage(4096), "0", "FFF");
    OnDownload(s.Con());
    // The stop block may still be on its way when OnDownload returns, so the unit has to settle
    // before its record is read.
    SettleUnit(s);
    const auto received = s.Sim().Received();
    // Guards the indexing below: entry 0 is the request and entries 1 to wrongAt are the data
    // blocks.
    ASSERT_GE(received.size(), std::size_t(1 + wrongAt));
    EXPECT_EQ(received[0].keyword, "DOWNLOAD");
    for (int i = 1; i <= wrongAt; ++i) EXPECT_EQ(received[i].kind, FrameKind::kBlock) << i;
    // Everything after the block with the wrong sum is the stop block and nothing else. After
    // the last block the unit has left the transfer and reads it as packets instead.
    std::vector<uint8_t> after;
    for (std::size_t i = std::size_t(wrongAt) + 1; i < received.size(); ++i) {
      after.insert(after.end(), received[i].bytes.begin(), received[i].bytes.end());
    }
    // The stop block is the last data block with its first 13 bytes replaced by the text, with no
    // terminating zero; the other 499 bytes stay as they were sent.
    std::vector<uint8_t> expectedStop = received[wrongAt].bytes;
    std::copy_n("STOP DOWNLOAD", 13, expectedStop.begin());
    EXPECT_EQ(after, expectedStop);
    if (wrongAt < 8) {
      EXPECT_EQ(received.back().kind, FrameKind::kStopBlock);
    }
    EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"Download..", "File Checksum..", "Fail!!", ""}));
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Ui().StatusTexts().back(), "Ready");
  }
}

TEST(Download, ASilentUnitCostsExactlyItsBudget) {
  struct Case {
    const char* name;
    std::function<void(unitsim::Faults&)> fault;
    std::size_t blocksSent;
    bool stopBlock;
  };
  const Case cases[] = {
      {"DOWNLOAD unanswered", [](unitsim::Faults& f) { f.replies["DOWNLOAD"].silent = true; }, 0,
       false},
      // The line goes dead as block 3 arrives; its sum never comes.
      {"unplugged at block 3",
       [](unitsim::Faults& f) {
         f.hangUpAtBlock = 3;
         f.hangUpKeyword = "DOWNLOAD";
       },
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    c.fault(o.faults);
    SimConsole s(o);
    ConnectWithDevice(s);
    LoadImage(s, PatternImage(4096), "0", "FFF");
    // A checksum already computed over the range, so Download itself is all that waits.
    s.Unit().image.checksumRangeStart = 0;
    s.Unit().image.checksumRangeEnd = 0xFFF;
    s.Clock().ResetCounts();
    OnDownload(s.Con());
    // The drain's single poll, then 500 polls for the reply that never comes.
    EXPECT_EQ(s.Clock().EmptyWaits(), 1 + 500);
    EXPECT_EQ(FramesOf(s, FrameKind::kBlock).size(), c.blocksSent);
    EXPECT_EQ(FramesOf(s, FrameKind::kStopBlock).empty(), !c.stopBlock);
    EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"Download..", "Fail!!", ""}));
    EXPECT_FALSE(s.Ui().ProgressActive());
  }
}

TEST(Download, RefusedTransferSendsNoBlock) {
  unitsim::Options o;
  // The unit does answer here, but with 'N' where 'Z' would open the transfer. The checksum line
  // still appears in the log, since that step comes before the request.
  o.faults.replies["DOWNLOAD"].status = uint8_t('N');
  SimConsole s(o);
  ConnectWithDevice(s);
  LoadImage(s, PatternImage(4096), "0", "FFF");
  OnDownload(s.Con());
  EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"DOWNLOAD"});
  EXPECT_TRUE(FramesOf(s, FrameKind::kBlock).empty());
  EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"Download..", "File Checksum..", "Fail!!", ""}));
}

TEST(Download, SettingsWithoutAReplyFailTheDownload) {
  unitsim::Options o;
  o.faults.replies["SETINFO"].silent = true;
  SimConsole s(o);
  ConnectWithDevice(s);
  LoadImage(s, PatternImage(4096), "0", "FFF");
  OnDownload(s.Con());
  // All eight blocks went through, and yet the run ends in "Fail!!": a download counts as done
  // only when the unit has confirmed the settings as well.
  EXPECT_EQ(FramesOf(s, FrameKind::kBlock).size(), 8u);
  // No GETINFO after settings the unit did not take.
  EXPECT_EQ(s.ReceivedKeywords(), (std::vector<std::string>{"DOWNLOAD", "SETINFO"}));
  EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"Download..", "File Checksum..",
                                                    "Buffer Checksum...", "Fail!!", ""}));
}

TEST(Download, RefusalsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(SimConsole&)> setUp;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"disconnected", [](SimConsole& s) { s.Unit().connected = 0; },
       {"Download..", "Error : USB Disconnected", ""}},
      {"key lock", [](SimConsole& s) { s.Unit().keyLock = 1; },
       {"Download..", "Error : Key Locked", ""}},
      {"empty start", [](SimConsole& s) { s.Form().dataInfo.startAddress.clear(); },
       {"Download..", "Error : Address", ""}},
      {"not hexadecimal", [](SimConsole& s) { s.Form().dataInfo.endAddress = "FFG"; },
       {"Download..", "Error : Address", ""}},
      {"start not below end", [](SimConsole& s) { s.Form().dataInfo.startAddress = "FFF"; },
       {"Download..", "Error : Address", ""}},
      {"no device", [](SimConsole& s) { s.Frame().deviceSelection = -1; },
       {"Download..", "Error : Device", ""}},
      // One past the S3F94C8's last address 0x1FFF.
      {"end above the memory", [](SimConsole& s) { s.Form().dataInfo.endAddress = "2000"; },
       {"Download..", "File Checksum..", "Error : File Size", "Fail!!", ""}},
      {"no image file", [](SimConsole& s) {
         std::filesystem::remove(s.Unit().image.imageFilePath);
       },
       {"Download..", "File Checksum..", "Fail!!", ""}},
      {"image file write-protected", [](SimConsole& s) {
         std::filesystem::permissions(s.Unit().image.imageFilePath,
                                      std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read);
       },
       {"Download..", "File Checksum..", "Fail!!", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectWithDevice(s);
    LoadImage(s, PatternImage(4096), "0", "FFF");
    c.setUp(s);
    if (std::string(c.name) == "image file write-protected" && ::geteuid() == 0) {
      continue;  // root opens it for writing anyway
    }
    OnDownload(s.Con());
    EXPECT_TRUE(s.Sim().Received().empty());
    EXPECT_EQ(s.LogLines(), c.log);
    EXPECT_FALSE(s.Ui().ProgressActive());
    const bool guard = std::string(c.name) == "key lock";
    ASSERT_EQ(s.Ui().Messages().size(), guard ? 1u : 0u);
    if (guard) {
      EXPECT_EQ(s.Ui().Messages()[0].kind, MessageKind::Plain);
    }
  }
}

// Three downloads in a row: the first computes the checksum, the second has the same range and
// skips it, and the third has a new end address and computes it again. The log lines of the three
// runs are joined in that order.
TEST(Download, ChecksumIsRecomputedOnlyForANewRange) {
  SimConsole s;
  ConnectWithDevice(s);
  const auto image = PatternImage(4096);
  LoadImage(s, image, "0", "FFF");
  OnDownload(s.Con());
  OnDownload(s.Con());
  s.Form().dataInfo.endAddress = "7FF";
  OnDownload(s.Con());
  const std::vector<std::string> once = {"Download..", "File Checksum..", "Buffer Checksum...",
                                         "Success!!", ""};
  const std::vector<std::string> again = {"Download..", "Buffer Checksum...", "Success!!", ""};
  std::vector<std::string> expected = once;
  expected.insert(expected.end(), again.begin(), again.end());
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(s.LogLines(), expected);
  EXPECT_EQ(s.Form().dataInfo.checksum, FormatText("%04X", unsigned(*ImageChecksum(image, 0, 0x7FF))));
  // The form shows the sum of the last run, over 0 to 7FF, whereas PacketNamed yields a SETINFO
  // sent before the end address changed, so its sum covers 0 to FFF.
  EXPECT_EQ(GetBe32(&PacketNamed(s, "SETINFO")[setinfo::kChecksum]), *ImageChecksum(image, 0, 0xFFF));
}

TEST(Download, PercentFormula) {
  struct Case {
    uint32_t done, span;
    int percent;
  };
  // The limit comes from 32-bit arithmetic: 42,949,672 * 100 still fits, and one more would
  // overflow. Past it the divisor is 0xFFFFFFFF / 100 = 42,949,672, so 42,949,673 gives 1, and the
  // full span gives 100.
  const Case cases[] = {
      {511, 4095, 12},
      {4095, 4095, 100},
      {4111, 4095, 100},  // the last block reaches past E
      {0, 4095, 0},
      // Beyond 42,949,672 the span's hundredth divides instead: 1 where the exact figure is 0.
      {42949672, 0xFFFFFFFF, 0},
      {42949673, 0xFFFFFFFF, 1},
      {0xFFFFFFFF, 0xFFFFFFFF, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadPercent(c.done, c.span), c.percent) << c.done << " of " << c.span;
  }
}

}  // namespace
}  // namespace ordevan
