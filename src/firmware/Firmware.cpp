// The two image transfers: the application firmware (FWUPGRADE) and the FPGA code (FPGACODE).
// Both write the carried image to a file first and stream that file in 512-byte blocks, each
// acknowledged by its sum before the next goes out.
#include "firmware/Firmware.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/Console.h"
#include "firmware/CarriedImages.h"
#include "firmware/ImageTransfer.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "link/BlockStream.h"
#include "link/CCommPort.h"
#include "link/Exchange.h"
#include "session/Connection.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

inline constexpr std::string_view kUpgradeStop = "STOP UPGRADE";
inline constexpr std::string_view kFpgaStop = "STOP DOWNLOAD";
inline constexpr uint8_t kReady = 'Z';
// The unit installs the image by itself; the console only counts the time down.
inline constexpr int kInstallSteps = 100;
inline constexpr int kInstallStepMs = 50;

// The image file block by block. A file that gives out before `length` bytes (a read error,
// or a file cut short under us) ends the transfer: counting on would never reach the end.
class FileBlocks final : public BlockSource {
 public:
  FileBlocks(std::FILE* file, uint64_t length) : file_(file), length_(length) {}
  bool More() const override { return sent_ < length_; }
  bool Fill(TransferBlock& block) override {
    block.fill(kBlockFill);
    const std::size_t n = std::fread(block.data(), 1, block.size(), file_);
    if (n == 0 || std::ferror(file_)) return false;
    sent_ = std::min<uint64_t>(sent_ + n, length_);
    return true;
  }
  uint64_t Sent() const { return sent_; }

 private:
  std::FILE* file_;
  uint64_t length_;
  uint64_t sent_ = 0;
};

// Streams the file with the indicator following it as "<word> NN%".
StreamResult StreamImage(Console& console, FileBlocks& blocks, uint64_t length,
                         std::string_view stopText, bool boundedAck, ProgressScope& progress,
                         std::string_view word) {
  BlockStreamPlan plan;
  plan.stopText = stopText;
  plan.boundedAck = boundedAck;
  plan.beforeBlock = [&console] { console.Ui().PumpPaint(); };
  plan.afterBlock = [&] {
    const int percent = TransferPercent(blocks.Sent(), length);
    progress.Show(percent, PercentText(word, percent), blocks.Sent(), length);
  };
  return StreamBlocks(console.Port(), blocks, plan);
}

}  // namespace

namespace {

// A stand-in image would leave a real unit without working firmware: it goes only to the
// simulated unit.
bool StandInRefused(Console& console, bool standIn) {
  if (!standIn) return false;
  const std::string& simulated = console.Options().simulatedPort;
  if (!simulated.empty() && console.Port().PortName() == simulated) return false;
  console.Tell(Notice::kStandInImages, MessageKind::Error);
  return true;
}

}  // namespace

HandlerOutcome<> UpgradeFirmware(Console& console) {
  if (StandInRefused(console, ApplicationImageIsStandIn())) return {HandlerStatus::kImageMissing};
  return UpgradeFirmwareImage(console, ApplicationImage());
}

HandlerOutcome<> UpgradeFirmwareImage(Console& console, std::span<const uint8_t> image) {
  ProgressScope progress(console.Ui(), Operation::kFirmwareUpgrade, "F/W Upgrade");
  console.Log(LogLine::kAsterisks);
  console.Log(LogLine::kFirmwareUpgradeTitle);
  console.Log(LogLine::kUpgradeDataBegins);

  if (image.empty() || image.size() > UINT32_MAX) {
    console.Log(LogLine::kUpgradeImageError);
    return {HandlerStatus::kImageMissing};
  }
  const std::string path = console.Frame().programDirectory + std::string(kUpgradeFileName);
  if (!WriteImageFile(console, path, image)) return {HandlerStatus::kFileError};
  const uint64_t length = image.size();

  FilePtr file = OpenForReading(path);
  if (!file) {
    console.Log(LogLine::kUpgradeFileError);
    return {HandlerStatus::kFileError};
  }

  const auto request = ImageRequestPayload(uint32_t(length));
  uint8_t ready = 0;
  const WireReply got = Exchange(console.Port(), cmd::kFwUpgrade, request, std::span(&ready, 1));
  if (!got.Whole() || ready != kReady) {
    console.Log(LogLine::kUpgradeRefused);
    console.Log(LogLine::kAsterisks);
    return {got.Whole() ? HandlerStatus::kRefused : StatusOf(got.status)};
  }

  FileBlocks blocks(file.get(), length);
  const StreamResult streamed =
      StreamImage(console, blocks, length, kUpgradeStop, false, progress, "Download");
  if (streamed.status == StreamStatus::kSourceFailed) {
    console.Log(LogLine::kUpgradeFileError);
    return {HandlerStatus::kFileError};
  }
  if (streamed.status != StreamStatus::kDone) {
    console.Log(LogLine::kUpgradeBlockFailed);
    console.Log(LogLine::kAsterisks);
    return {StatusOf(streamed.status)};
  }
  file.reset();
  console.Log(LogLine::kUpgradeDownloaded);
  console.Log(LogLine::kUpgradeInstalling);

  for (int i = 0; i < kInstallSteps; ++i) {
    progress.Show(i, PercentText("Upgrade", i), uint64_t(i), kInstallSteps);
    console.GetClock().SleepMs(kInstallStepMs);
  }

  console.Log(LogLine::kUpgradeSuccess);
  console.Log(LogLine::kAsterisks);
  console.Log(LogLine::kAsterisks);
  console.Log(LogLine::kPowerCycle1);
  console.Log(LogLine::kPowerCycle2);
  console.Log(LogLine::kPowerCycle3);
  console.Log(LogLine::kPowerCycle4);
  console.Log(LogLine::kAsterisksAndBreak);

  // The unit comes back with other firmware: nothing shown or loaded may be taken as its.
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  form.dataInfo.startAddress.clear();
  form.dataInfo.endAddress.clear();
  form.dataInfo.checksum.clear();
  state.image.imageFilePath.clear();
  console.ShowFormValues();
  OnUsbDisconnect(console);
  return {HandlerStatus::kOk};
}

HandlerOutcome<> DownloadFpgaCode(Console& console) {
  if (StandInRefused(console, FpgaImageIsStandIn())) return {HandlerStatus::kImageMissing};
  return DownloadFpgaImage(console, FpgaImage());
}

HandlerOutcome<> DownloadFpgaImage(Console& console, std::span<const uint8_t> image) {
  ProgressScope progress(console.Ui(), Operation::kFpgaCode, "FPGA         ");

  if (image.empty() || image.size() > UINT32_MAX) return {HandlerStatus::kImageMissing};
  const std::string path = console.Frame().programDirectory + std::string(kFpgaFileName);
  if (!WriteImageFile(console, path, image)) return {HandlerStatus::kFileError};
  const uint64_t length = image.size();

  FilePtr file = OpenForReading(path);
  if (!file) return {HandlerStatus::kFileError};
  console.Log(LogLine::kFpgaBegins);

  // The unit's answer to the request tells nothing the blocks will not.
  const auto request = ImageRequestPayload(uint32_t(length));
  uint8_t reply[kPacketSize];
  Exchange(console.Port(), cmd::kFpgaCode, request, reply);

  // Only the sums: the final FPGA-present byte may come in the same write as the last one.
  FileBlocks blocks(file.get(), length);
  const StreamResult streamed =
      StreamImage(console, blocks, length, kFpgaStop, true, progress, "FPGA");
  if (streamed.status != StreamStatus::kDone) return {StatusOf(streamed.status)};
  file.reset();
  console.Log(LogLine::kFpgaSent);

  uint8_t present = 0;
  const WireReply last =
      WaitMore(console.Port(), std::span(&present, 1), 1, cmd::kBlockAckPolls, true);
  console.Unit().reported.fpgaPresent = present;
  if (!last.Whole()) return {StatusOf(last.status)};
  // The unit took every block and still reports no FPGA code.
  if (present == 0) return {HandlerStatus::kRefused};
  return {HandlerStatus::kOk};
}

}  // namespace ordevan
