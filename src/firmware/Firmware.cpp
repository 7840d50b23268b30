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
#include "link/CCommPort.h"
#include "link/Connection.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

inline constexpr std::string_view kAsteriskLine = "***********************************";
inline constexpr std::string_view kUpgradeStop = "STOP UPGRADE";
inline constexpr std::string_view kFpgaStop = "STOP DOWNLOAD";
inline constexpr uint8_t kReady = 'Z';
// The unit installs the image by itself; the console only counts the time down.
inline constexpr int kInstallSteps = 100;
inline constexpr int kInstallStepMs = 50;

// Reads the next block of the file; false when the file gives out before `length` bytes (a
// read error, or a file cut short under us), where counting on would never reach the end.
bool NextBlock(std::FILE* file, TransferBlock& block, uint64_t& sent, uint64_t length) {
  block.fill(kBlockFill);
  const std::size_t n = std::fread(block.data(), 1, block.size(), file);
  if (n == 0 || std::ferror(file)) return false;
  sent = std::min<uint64_t>(sent + n, length);
  return true;
}

}  // namespace

namespace {

// A stand-in image would leave a real unit without working firmware: it goes only to the
// simulated unit.
bool StandInRefused(Console& console, bool standIn) {
  if (!standIn) return false;
  const std::string& simulated = console.Options().simulatedPort;
  if (!simulated.empty() && console.Port().PortName() == simulated) return false;
  console.MessageBox(
      "This console was built without the maker's firmware and FPGA images.\r\n"
      "Nothing was sent to the unit.",
      MessageKind::Error);
  return true;
}

}  // namespace

HandlerOutcome<> UpgradeFirmware(Console& console) {
  if (StandInRefused(console, ApplicationImageIsStandIn())) return {HandlerStatus::kImageMissing};
  return UpgradeFirmwareImage(console, ApplicationImage());
}

HandlerOutcome<> UpgradeFirmwareImage(Console& console, std::span<const uint8_t> image) {
  CCommPort& port = console.Port();
  CProgressIndicator progress(console, "F/W Upgrade");
  console.AppendLog(kAsteriskLine);
  console.AppendLog("Ordevan FirmWare Upgrade");
  console.AppendLog("Download Upgrade Data");

  if (image.empty() || image.size() > UINT32_MAX) {
    console.AppendLog("Application download error[F18A]");
    return {HandlerStatus::kImageMissing};
  }
  const std::string path = console.Frame().programDirectory + std::string(kUpgradeFileName);
  if (!WriteImageFile(console, path, image)) return {HandlerStatus::kFileError};
  const uint64_t length = image.size();

  FilePtr file = OpenForReading(path);
  if (!file) {
    console.AppendLog("Application download error[F184]");
    return {HandlerStatus::kFileError};
  }

  const Packet request = ImageRequest(cmd::kFwUpgrade, uint32_t(length));
  port.Write(request.data(), int(request.size()));
  uint8_t reply[kPacketSize] = {};
  const int got = WaitReply(port, reply, int(sizeof reply), cmd::kFwUpgrade.replyLength,
                            cmd::kFwUpgrade.polls);
  if (got < 1 || reply[0] != kReady) {
    console.AppendLog("Upgrade Fail!! [E200]");
    console.AppendLog(kAsteriskLine);
    return {got < 1 ? HandlerStatus::kNoReply : HandlerStatus::kRefused};
  }

  uint64_t sent = 0;
  int previous = -1;
  TransferBlock block;
  while (sent < length) {
    console.Ui().PumpPaint();
    if (!NextBlock(file.get(), block, sent, length)) {
      // The unit waits for a block that will not come whole: release it.
      SendStopBlock(port, block, kUpgradeStop);
      console.AppendLog("Application download error[F184]");
      return {HandlerStatus::kFileError};
    }
    port.Write(block.data(), int(block.size()));
    const uint8_t sum = BlockSum(block);
    reply[0] = 0;
    if (WaitReply(port, reply, int(sizeof reply), 1, cmd::kBlockAckPolls) < 1 || reply[0] != sum) {
      SendStopBlock(port, block, kUpgradeStop);
      console.AppendLog("Upgrade Fail!! [E201]");
      console.AppendLog(kAsteriskLine);
      return {HandlerStatus::kTransferBroken};
    }
    const int percent = TransferPercent(sent, length);
    if (percent != previous) {
      progress.SetPos(percent);
      progress.SetText(PercentText("Download", percent));
      previous = percent;
    }
  }
  file.reset();
  console.AppendLog("Download Success!!");
  console.AppendLog("Start Ordevan Upgrade.. ");

  for (int i = 0; i < kInstallSteps; ++i) {
    progress.SetPos(i);
    progress.SetText(PercentText("Upgrade", i));
    console.GetClock().SleepMs(kInstallStepMs);
  }

  console.AppendLog("Success!!");
  console.AppendLog(kAsteriskLine);
  console.AppendLog(kAsteriskLine);
  console.AppendLog(" [1] Disconnect USB CABLE");
  console.AppendLog(" [2] Ordevan Power OFF");
  console.AppendLog(" [3] Ordevan Power ON");
  console.AppendLog(" [4] Connect USB CABLE");
  console.AppendLog(std::string(kAsteriskLine) + "\r\n");

  // The unit comes back with other firmware: nothing shown or loaded may be taken as its.
  FormState& form = console.Form();
  form.dataInfo.startAddress.clear();
  form.dataInfo.endAddress.clear();
  form.dataInfo.checksum.clear();
  form.image.imageFilePath.clear();
  console.ShowFormValues();
  OnUsbDisconnect(console);
  return {HandlerStatus::kOk};
}

HandlerOutcome<> DownloadFpgaCode(Console& console) {
  if (StandInRefused(console, FpgaImageIsStandIn())) return {HandlerStatus::kImageMissing};
  return DownloadFpgaImage(console, FpgaImage());
}

HandlerOutcome<> DownloadFpgaImage(Console& console, std::span<const uint8_t> image) {
  CCommPort& port = console.Port();
  CProgressIndicator progress(console, "FPGA         ");

  if (image.empty() || image.size() > UINT32_MAX) return {HandlerStatus::kImageMissing};
  const std::string path = console.Frame().programDirectory + std::string(kFpgaFileName);
  if (!WriteImageFile(console, path, image)) return {HandlerStatus::kFileError};
  const uint64_t length = image.size();

  FilePtr file = OpenForReading(path);
  if (!file) return {HandlerStatus::kFileError};
  console.AppendLog(" *  Download FPGA Code  * ");

  // The unit's answer to the request tells nothing the blocks will not.
  const Packet request = ImageRequest(cmd::kFpgaCode, uint32_t(length));
  port.Write(request.data(), int(request.size()));
  uint8_t reply[kPacketSize] = {};
  WaitReply(port, reply, int(sizeof reply), cmd::kFpgaCode.replyLength, cmd::kFpgaCode.polls);

  uint64_t sent = 0;
  int previous = -1;
  TransferBlock block;
  while (sent < length) {
    console.Ui().PumpPaint();
    if (!NextBlock(file.get(), block, sent, length)) {
      SendStopBlock(port, block, kFpgaStop);
      return {HandlerStatus::kFileError};
    }
    port.Write(block.data(), int(block.size()));
    const uint8_t sum = BlockSum(block);
    // Only the sum: the final FPGA-present byte may come in the same write as the last one.
    uint8_t ack = 0;
    if (WaitReplyBounded(port, &ack, 1, 1, cmd::kBlockAckPolls) < 1 || ack != sum) {
      SendStopBlock(port, block, kFpgaStop);
      return {HandlerStatus::kTransferBroken};
    }
    const int percent = TransferPercent(sent, length);
    if (percent != previous) {
      progress.SetPos(percent);
      progress.SetText(PercentText("FPGA", percent));
      previous = percent;
    }
  }
  file.reset();
  console.AppendLog(" *  Upgrade FPGA Code  * ");

  uint8_t present = 0;
  const bool answered = WaitReplyBounded(port, &present, 1, 1, cmd::kBlockAckPolls) >= 1;
  if (!answered) present = 0;
  console.Form().unit.fpgaPresent = present;
  if (!answered) return {HandlerStatus::kNoReply};
  // The unit took every block and still reports no FPGA code.
  if (present == 0) return {HandlerStatus::kRefused};
  return {HandlerStatus::kOk};
}

}  // namespace ordevan
