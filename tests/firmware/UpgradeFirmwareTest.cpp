#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "firmware/CarriedImages.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"
#include "support/MemoryUi.h"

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
using testing::Sum8;
using testing::TransferCaptions;
using unitsim::FrameKind;

const std::string kStars = "***********************************";

// These lines are logged before the image is looked at or the upgrade file is written, so even an
// upgrade that sends nothing starts with them.
const std::vector<std::string> kHeader = {kStars, "Ordevan FirmWare Upgrade", "Download Upgrade Data"};

// The first list is taken by value, so appending to it leaves the shared kHeader unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A loaded data file and its texts, which a successful upgrade forgets and a failed one keeps.
void LoadSomething(SimConsole& s) {
  s.Form().dataInfo = {"00000000", "00000FFF", "1234"};
  s.Unit().image.imageFilePath = (s.Dir().Path() / "corvexa.bin").string();
}

TEST(UpgradeFirmware, SendsTheCarriedImageBlockByBlockAndDisconnects) {
  SimConsole s;
  ConnectQuietly(s);
  LoadSomething(s);
  // An upgrade file from an earlier run is replaced.
  const auto upgradeFile = s.Dir().Path() / "New_app.bin";
  std::ofstream(upgradeFile) << "old";
  const std::size_t statusBefore = s.Ui().StatusTexts().size();

  UpgradeFirmware(s.Con());
  SettleUnit(s);

  const std::span<const uint8_t> image = ApplicationImage();
  const auto received = s.Sim().Received();
  ASSERT_EQ(received.size(), 1u + 510u);
  EXPECT_EQ(received[0].keyword, "FWUPGRADE");
  const Bytes request = ImageRequestBytes("FWUPGRADE", 260840);
  EXPECT_EQ(received[0].bytes, request);
  EXPECT_EQ(Bytes(request.begin() + 10, request.begin() + 18),
            (Bytes{0x00, 0x00, 0x00, 0x00, 0xE7, 0xFA, 0x03, 0x00}));
  for (std::size_t k = 0; k < 510; ++k) {
    ASSERT_EQ(received[k + 1].kind, FrameKind::kBlock) << k;
    ASSERT_EQ(received[k + 1].bytes, ImageBlock(image, k)) << k;
  }
  // The last block: 232 bytes of image, 280 of filling, answered with the sum of all 512.
  const Bytes& last = received.back().bytes;
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 232, image.end() - 232));
  EXPECT_EQ(std::count(last.begin() + 232, last.end(), 0xFF), 280);
  EXPECT_EQ(s.Sim().Sent().back().bytes, Bytes{Sum8(last)});
  EXPECT_TRUE(s.Sim().Violations().empty());
  EXPECT_EQ(s.Sim().FirmwareImage(), Bytes(image.begin(), image.end()));
  EXPECT_EQ(FileBytes(upgradeFile), Bytes(image.begin(), image.end()));
  EXPECT_EQ(s.Ui().Pumps(), 510);

  // The captions: the transfer from "Download  0%" to "Download 100%", the installation count
  // to 99, then the indicator gone. The count is five seconds of the clock.
  std::vector<std::string> captions = {"F/W Upgrade"};
  for (const auto& c : TransferCaptions("Download", image.size())) captions.push_back(c);
  EXPECT_EQ(captions[1], "Download  0%");
  EXPECT_EQ(captions.back(), "Download 100%");
  for (int i = 0; i < 100; ++i) {
    captions.push_back(std::string("Upgrade") + (i < 10 ? "  " : " ") + std::to_string(i) + "%");
  }
  captions.push_back("Ready");
  EXPECT_EQ(StatusFrom(s, statusBefore), captions);
  EXPECT_EQ(s.Clock().Sleeps(), 100);
  EXPECT_GE(s.Clock().ElapsedMs(), 5000);

  EXPECT_EQ(s.LogLines(), Concat(kHeader, {"Download Success!!", "Start Ordevan Upgrade.. ",
                                           "Success!!", kStars, kStars,
                                           " [1] Disconnect USB CABLE", " [2] Ordevan Power OFF",
                                           " [3] Ordevan Power ON", " [4] Connect USB CABLE",
                                           kStars, "", " * Ordevan is disconnected *", ""}));
  EXPECT_EQ(s.Form().dataInfo.startAddress, "");
  EXPECT_EQ(s.Form().dataInfo.endAddress, "");
  EXPECT_EQ(s.Form().dataInfo.checksum, "");
  EXPECT_EQ(s.Unit().image.imageFilePath, "");
  EXPECT_EQ(s.Unit().connected, 0);
  EXPECT_FALSE(s.Con().Port().IsRunning());
  EXPECT_EQ(s.Frame().connectionPane, "Disconnected");
  EXPECT_FALSE(s.Ui().ProgressActive());
}

TEST(UpgradeFirmware, ShortImagesFillOnlyTheLastBlock) {
  struct Case {
    std::size_t length;
    std::vector<std::string> download;  // captions of the transfer
  };
  const Case cases[] = {
      {1, {"Download 100%"}},
      {512, {"Download 100%"}},
      {513, {"Download 99%", "Download 100%"}},
      {1500, {"Download 34%", "Download 68%", "Download 100%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SimConsole s;
    ConnectQuietly(s);
    Bytes image(c.length);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
    const std::size_t statusBefore = s.Ui().StatusTexts().size();
    UpgradeFirmwareImage(s.Con(), image);
    SettleUnit(s);
    const auto blocks = FramesOf(s, FrameKind::kBlock);
    const std::size_t count = (c.length + 511) / 512;
    ASSERT_EQ(blocks.size(), count);
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(blocks[k].bytes, ImageBlock(image, k)) << k;
    EXPECT_EQ(s.Sim().Received()[0].bytes, ImageRequestBytes("FWUPGRADE", uint32_t(c.length)));
    EXPECT_EQ(s.Sim().FirmwareImage(), image);
    const auto shown = StatusFrom(s, statusBefore);
    ASSERT_GE(shown.size(), 1 + c.download.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.begin() + 1 + long(c.download.size())),
              c.download);
    EXPECT_EQ(s.Unit().connected, 0);
  }
}

TEST(UpgradeFirmware, NoReadyAnswerEndsWithE200AndSendsNoBlock) {
  struct Case {
    const char* name;
    std::function<void(unitsim::Faults&)> fault;
    int emptyWaits;
  };
  const Case cases[] = {
      {"silent", [](unitsim::Faults& f) { f.replies["FWUPGRADE"].silent = true; }, 500},
      {"refused", [](unitsim::Faults& f) { f.replies["FWUPGRADE"].status = uint8_t('N'); }, 0},
      {"unplugged", [](unitsim::Faults& f) { f.replies["FWUPGRADE"].hangUp = true; }, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectQuietly(s);
    LoadSomething(s);
    const FormTexts before = s.Form();
    const std::string imageBefore = s.Unit().image.imageFilePath;
    s.Sim().MutateFaults(c.fault);
    UpgradeFirmware(s.Con());
    EXPECT_EQ(s.Clock().EmptyWaits(), c.emptyWaits);
    EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"FWUPGRADE"});
    EXPECT_TRUE(FramesOf(s, FrameKind::kBlock).empty());
    EXPECT_EQ(s.LogLines(), Concat(kHeader, {"Upgrade Fail!! [E200]", kStars}));
    EXPECT_EQ(s.Unit().connected, 1);
    EXPECT_EQ(s.Form().dataInfo.startAddress, before.dataInfo.startAddress);
    EXPECT_EQ(s.Form().dataInfo.checksum, before.dataInfo.checksum);
    EXPECT_EQ(s.Unit().image.imageFilePath, imageBefore);
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Ui().StatusTexts().back(), "Ready");
  }
}

TEST(UpgradeFirmware, AWrongBlockSumSendsTheStopBlockAndEndsWithE201) {
  for (int wrongAt : {1, 255, 510}) {
    SCOPED_TRACE(wrongAt);
    unitsim::Options o;
    o.faults.wrongSumAtBlock = wrongAt;
    o.faults.wrongSumKeyword = "FWUPGRADE";
    SimConsole s(o);
    ConnectQuietly(s);
    LoadSomething(s);
    UpgradeFirmware(s.Con());
    SettleUnit(s);
    const auto received = s.Sim().Received();
    ASSERT_GE(received.size(), std::size_t(1 + wrongAt));
    for (int i = 1; i <= wrongAt; ++i) ASSERT_EQ(received[i].kind, FrameKind::kBlock) << i;
    // Nothing but the stop block after the block with the wrong sum. After the last block the
    // unit has left the transfer and reads it as packets instead.
    EXPECT_EQ(BytesAfter(received, std::size_t(wrongAt)),
              testing::WithStopText(received[wrongAt].bytes, "STOP UPGRADE"));
    if (wrongAt < 510) {
      EXPECT_EQ(received.back().kind, FrameKind::kStopBlock);
    }
    EXPECT_EQ(s.LogLines(), Concat(kHeader, {"Upgrade Fail!! [E201]", kStars}));
    EXPECT_EQ(s.Unit().connected, 1);
    EXPECT_EQ(s.Form().dataInfo.startAddress, "00000000");
    EXPECT_FALSE(s.Unit().image.imageFilePath.empty());
    EXPECT_EQ(s.Clock().Sleeps(), 0);  // no installation wait
    EXPECT_FALSE(s.Ui().ProgressActive());
  }
}

TEST(UpgradeFirmware, AUnitGoneMidTransferCostsOneBlockWaitAndLeavesTheConsoleUsable) {
  unitsim::Options o;
  o.faults.hangUpAtBlock = 3;
  o.faults.hangUpKeyword = "FWUPGRADE";
  SimConsole s(o);
  ConnectQuietly(s);
  UpgradeFirmware(s.Con());
  EXPECT_EQ(s.Clock().EmptyWaits(), 500);
  EXPECT_EQ(FramesOf(s, FrameKind::kBlock).size(), 3u);
  EXPECT_EQ(s.LogLines(), Concat(kHeader, {"Upgrade Fail!! [E201]", kStars}));
  EXPECT_EQ(s.Unit().connected, 1);
  EXPECT_FALSE(s.Ui().ProgressActive());
  // The operator can still disconnect and try again.
  OnUsbDisconnect(s.Con());
  EXPECT_EQ(s.LogLines().back(), "");
  EXPECT_EQ(s.LogLines()[s.LogLines().size() - 2], " * Ordevan is disconnected *");
  EXPECT_EQ(s.Unit().connected, 0);
}

TEST(UpgradeFirmware, AnUpgradeFileThatCannotBeWrittenIsShownAndNothingIsSent) {
  struct Case {
    const char* name;
    std::function<void(SimConsole&)> arrange;
  };
  const Case cases[] = {
      {"a directory in the way",
       [](SimConsole& s) { std::filesystem::create_directory(s.Dir().Path() / "New_app.bin"); }},
      {"no program directory",
       [](SimConsole& s) { s.Frame().programDirectory = (s.Dir().Path() / "gone").string() + "/"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectQuietly(s);
    c.arrange(s);
    const uint64_t written = s.Line().BytesWritten();
    UpgradeFirmware(s.Con());
    const auto messages = s.Ui().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("New_app.bin"), std::string::npos);
    EXPECT_EQ(s.Line().BytesWritten(), written);
    EXPECT_TRUE(s.Sim().Received().empty());
    EXPECT_EQ(s.LogLines(), kHeader);
    EXPECT_EQ(s.Unit().connected, 1);
    EXPECT_FALSE(s.Ui().ProgressActive());
    for (const auto& entry : std::filesystem::directory_iterator(s.Dir().Path())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
  }
}

TEST(UpgradeFirmware, AnEmptyImageEndsWithF18A) {
  SimConsole s;
  ConnectQuietly(s);
  UpgradeFirmwareImage(s.Con(), {});
  EXPECT_EQ(s.LogLines(), Concat(kHeader, {"Application download error[F18A]"}));
  EXPECT_TRUE(s.Sim().Received().empty());
  EXPECT_FALSE(std::filesystem::exists(s.Dir().Path() / "New_app.bin"));
  EXPECT_EQ(s.Unit().connected, 1);
}

TEST(UpgradeFirmware, ConnectingToAUnitWithoutFpgaCodeAndOldFirmwareSendsBothInOrder) {
  unitsim::Options o;
  o.state.fpgaPresent = 0;
  o.state.firmwareVersion = 0x0121;
  SimConsole s(o);
  OnUsbConnect(s.Con());
  SettleUnit(s);
  EXPECT_EQ(s.ReceivedKeywords(), (std::vector<std::string>{"GETINFO", "FPGACODE", "FWUPGRADE"}));
  const auto lines = s.LogLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
            (std::vector<std::string>{" * Ordevan is connected *", " *  Download FPGA Code  * ",
                                      " *  Upgrade FPGA Code  * ", "  Error : Version ", kStars,
                                      "Ordevan FirmWare Upgrade", "Download Upgrade Data",
                                      "Download Success!!"}));
  EXPECT_EQ(lines[lines.size() - 2], " * Ordevan is disconnected *");
  const std::span<const uint8_t> fpga = FpgaImage();
  const std::span<const uint8_t> app = ApplicationImage();
  EXPECT_EQ(s.Sim().FpgaImage(), Bytes(fpga.begin(), fpga.end()));
  EXPECT_EQ(s.Sim().FirmwareImage(), Bytes(app.begin(), app.end()));
  EXPECT_EQ(s.Sim().State().firmwareVersion, 0x0122);
  EXPECT_EQ(s.Unit().reported.fpgaPresent, 1);
  EXPECT_EQ(s.Unit().connected, 0);
}

}  // namespace
}  // namespace ordevan

namespace ordevan::testing {
namespace {

// A build without the maker's images never sends its stand-ins to a unit other than the
// simulated one.
TEST(UpgradeFirmware, StandInImagesGoOnlyToTheSimulatedUnit) {
  if (!ApplicationImageIsStandIn() || !FpgaImageIsStandIn()) GTEST_SKIP() << "real images";
  unitsim::Options o;
  o.state.firmwareVersion = 0x0121;
  o.state.fpgaPresent = 0;
  unitsim::UnitSim unit(o);
  ASSERT_TRUE(unit.Start());
  MemoryUi ui;
  TempDir dir;
  Console console(ui, RealClock(), ConsoleOptions{{unit.SlavePath()}, dir.WithSeparator(), {}, {}});
  OnInitialUpdate(console);
  OnUsbConnect(console);
  ASSERT_EQ(console.Unit().connected, 1);
  const auto messages = ui.Messages();
  ASSERT_EQ(messages.size(), 2u);  // the FPGA code, then the firmware
  for (const auto& m : messages) {
    EXPECT_EQ(m.kind, MessageKind::Error);
    EXPECT_NE(m.text.find("Nothing was sent"), std::string::npos);
  }
  for (const auto& frame : unit.Received()) {
    EXPECT_NE(frame.keyword, "FWUPGRADE");
    EXPECT_NE(frame.keyword, "FPGACODE");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "New_app.bin"));
}

}  // namespace
}  // namespace ordevan::testing
