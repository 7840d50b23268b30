#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/CarriedImages.h"
#include "firmware/Firmware.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::BytesAfter;
using testing::ConnectQuietly;
using testing::FileBytes;
using testing::FramesOf;
using testing::ImageBlock;
using testing::ImageRequestBytes;
using testing::SettleUnit;
using testing::SimConsole;
using testing::StatusFrom;
using testing::TransferCaptions;
using testing::WithStopText;
using unitsim::FrameKind;

const std::vector<std::string> kBothLines = {" *  Download FPGA Code  * ", " *  Upgrade FPGA Code  * "};
const std::vector<std::string> kFirstLine = {" *  Download FPGA Code  * "};
// A flag value no exchange produces, to see that a failed download leaves it alone.
constexpr uint8_t kUntouched = 0x5A;

// The unit answers a completed download with this flag, so it cannot be mistaken for a default.
unitsim::Options FlagSeven() {
  unitsim::Options o;
  o.state.fpgaFlagAfterDownload = 7;
  return o;
}

TEST(DownloadFpgaCode, SendsTheCarriedImageAndStoresTheFinalByte) {
  // The final byte after a pause, and in the same write as the last block's sum: a wait that
  // took both at once would lose it and store 0.
  for (bool oneWrite : {false, true}) {
    SCOPED_TRACE(oneWrite ? "final byte with the last sum" : "final byte after a pause");
    unitsim::Options o = FlagSeven();
    o.behaviour.fpgaFinalWithLastSum = oneWrite;
    SimConsole s(o);
    ConnectQuietly(s);
    s.Unit().reported.fpgaPresent = 0;
    const std::size_t statusBefore = s.Ui().StatusTexts().size();

    DownloadFpgaCode(s.Con());
    SettleUnit(s);

    const std::span<const uint8_t> image = FpgaImage();
    const auto received = s.Sim().Received();
    ASSERT_EQ(received.size(), 1u + 293u);
    const Bytes request = ImageRequestBytes("FPGACODE", 149554);
    EXPECT_EQ(received[0].bytes, request);
    EXPECT_EQ(Bytes(request.begin() + 10, request.begin() + 18),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x31, 0x48, 0x02, 0x00}));
    for (std::size_t k = 0; k < 293; ++k) {
      ASSERT_EQ(received[k + 1].kind, FrameKind::kBlock) << k;
      ASSERT_EQ(received[k + 1].bytes, ImageBlock(image, k)) << k;
    }
    const Bytes& last = received.back().bytes;
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 50, image.end() - 50));
    EXPECT_EQ(std::count(last.begin() + 50, last.end(), 0xFF), 462);
    EXPECT_TRUE(s.Sim().Violations().empty());
    EXPECT_EQ(s.Sim().FpgaImage(), Bytes(image.begin(), image.end()));
    EXPECT_EQ(FileBytes(s.Dir().Path() / "fa.bin"), Bytes(image.begin(), image.end()));

    EXPECT_EQ(s.Unit().reported.fpgaPresent, 7);
    EXPECT_EQ(s.LogLines(), kBothLines);
    std::vector<std::string> captions = {"FPGA         "};
    for (const auto& c : TransferCaptions("FPGA", image.size())) captions.push_back(c);
    EXPECT_EQ(captions[1], "FPGA  0%");
    EXPECT_EQ(captions.back(), "FPGA 100%");
    captions.push_back("Ready");
    EXPECT_EQ(StatusFrom(s, statusBefore), captions);
    EXPECT_EQ(s.Ui().Pumps(), 293);
    EXPECT_EQ(s.Clock().EmptyWaits(), 0);
  }
}

TEST(DownloadFpgaCode, TheAnswerToTheRequestIsNotJudged) {
  unitsim::Options o = FlagSeven();
  o.faults.replies["FPGACODE"].status = uint8_t('N');
  SimConsole s(o);
  ConnectQuietly(s);
  DownloadFpgaCode(s.Con());
  EXPECT_EQ(FramesOf(s, FrameKind::kBlock).size(), 293u);
  EXPECT_EQ(s.Unit().reported.fpgaPresent, 7);
  EXPECT_EQ(s.LogLines(), kBothLines);
}

TEST(DownloadFpgaCode, AUnitSilentToTheRequestStillGetsTheFirstBlockAfterItsPolls) {
  SimConsole s(FlagSeven());
  ConnectQuietly(s);
  s.Sim().MutateFaults([](unitsim::Faults& f) { f.replies["FPGACODE"].silent = true; });
  s.Unit().reported.fpgaPresent = kUntouched;
  DownloadFpgaCode(s.Con());
  SettleUnit(s);
  // 100 polls for the request, then the first block; the unit never entered the transfer, so
  // its sum does not come either: 500 polls and the stop block.
  EXPECT_EQ(s.Clock().EmptyWaits(), 100 + 500);
  const auto received = s.Sim().Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].keyword, "FPGACODE");
  const Bytes first = ImageBlock(FpgaImage(), 0);
  Bytes expected = first;
  const Bytes stop = WithStopText(first, "STOP DOWNLOAD");
  expected.insert(expected.end(), stop.begin(), stop.end());
  EXPECT_EQ(BytesAfter(received, 0), expected);
  EXPECT_EQ(s.Unit().reported.fpgaPresent, kUntouched);
  EXPECT_EQ(s.LogLines(), kFirstLine);
}

TEST(DownloadFpgaCode, AWrongBlockSumSendsTheStopBlockAndLeavesTheFlag) {
  for (int wrongAt : {1, 147, 293}) {
    SCOPED_TRACE(wrongAt);
    unitsim::Options o = FlagSeven();
    o.faults.wrongSumAtBlock = wrongAt;
    o.faults.wrongSumKeyword = "FPGACODE";
    SimConsole s(o);
    ConnectQuietly(s);
    s.Unit().reported.fpgaPresent = kUntouched;
    DownloadFpgaCode(s.Con());
    SettleUnit(s);
    const auto received = s.Sim().Received();
    ASSERT_GE(received.size(), std::size_t(1 + wrongAt));
    for (int i = 1; i <= wrongAt; ++i) ASSERT_EQ(received[i].kind, FrameKind::kBlock) << i;
    // After the last block the unit has also sent its final byte and left the transfer; the
    // stop block then reads as packets.
    EXPECT_EQ(BytesAfter(received, std::size_t(wrongAt)),
              WithStopText(received[wrongAt].bytes, "STOP DOWNLOAD"));
    if (wrongAt < 293) {
      EXPECT_EQ(received.back().kind, FrameKind::kStopBlock);
    }
    EXPECT_EQ(s.Unit().reported.fpgaPresent, kUntouched);
    EXPECT_EQ(s.LogLines(), kFirstLine);
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Ui().StatusTexts().back(), "Ready");
  }
}

TEST(DownloadFpgaCode, AMissingFinalByteMakesTheFlagZero) {
  unitsim::Options o = FlagSeven();
  o.behaviour.fpgaFinalDelayMs = 60000;
  SimConsole s(o);
  ConnectQuietly(s);
  s.Unit().reported.fpgaPresent = kUntouched;
  // Unplugged after the last block's sum, while the unit still holds back its final byte.
  bool unplugged = false;
  s.Ui().SetShowHook([&](const FormTexts& form, const UnitState&) {
    if (!unplugged && form.logText.ends_with(" *  Upgrade FPGA Code  * \r\n")) {
      unplugged = true;
      s.Sim().HangUp();
    }
  });
  DownloadFpgaCode(s.Con());
  ASSERT_TRUE(unplugged);
  EXPECT_EQ(FramesOf(s, FrameKind::kBlock).size(), 293u);
  EXPECT_EQ(s.Clock().EmptyWaits(), 500);
  EXPECT_EQ(s.Unit().reported.fpgaPresent, 0);
  EXPECT_EQ(s.LogLines(), kBothLines);
  EXPECT_FALSE(s.Ui().ProgressActive());
}

TEST(DownloadFpgaCode, AnFpgaFileThatCannotBeWrittenIsShownAndNothingIsSent) {
  SimConsole s;
  ConnectQuietly(s);
  std::filesystem::create_directory(s.Dir().Path() / "fa.bin");
  s.Unit().reported.fpgaPresent = kUntouched;
  const uint64_t written = s.Line().BytesWritten();
  DownloadFpgaCode(s.Con());
  const auto messages = s.Ui().Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("fa.bin"), std::string::npos);
  EXPECT_EQ(s.Line().BytesWritten(), written);
  EXPECT_TRUE(s.LogLines().empty());
  EXPECT_EQ(s.Unit().reported.fpgaPresent, kUntouched);
  EXPECT_FALSE(s.Ui().ProgressActive());
}

}  // namespace
}  // namespace ordevan
