// Download: the image file over the data range into the unit's buffer in 512-byte blocks,
// each acknowledged by its sum, then the writer settings that carry the range and checksum.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "link/Connection.h"
#include "link/Packet.h"
#include "link/WriterSettings.h"
#include "operations/Operations.h"

namespace ordevan {
namespace {

// DOWNLOAD request payload (after the keyword): base and end address, least significant first.
namespace download {
inline constexpr std::size_t kBase = 0;
inline constexpr std::size_t kEnd = 4;
inline constexpr std::size_t kPayloadSize = 8;
}  // namespace download

inline constexpr char kStopText[] = "STOP DOWNLOAD";  // sent without its terminating zero
inline constexpr std::size_t kStopTextLength = sizeof kStopText - 1;
inline constexpr uint32_t kBaseAlignment = 64;
inline constexpr uint8_t kBlank = 0xFF;
// Above this, done * 100 no longer fits in 32 bits.
inline constexpr uint32_t kExactPercentLimit = 42949672;

using Block = std::array<uint8_t, cmd::kBlockSize>;

uint8_t BlockSum(const Block& block) {
  uint8_t sum = 0;
  for (uint8_t b : block) sum = uint8_t(sum + b);
  return sum;
}

// Tells the unit the transfer is abandoned; the rest of the block goes as it was.
void SendStopBlock(CCommPort& port, Block& block) {
  std::memcpy(block.data(), kStopText, kStopTextLength);
  port.Write(block.data(), int(block.size()));
}

}  // namespace

int DownloadPercent(uint32_t done, uint32_t span) {
  uint32_t p;
  if (done > kExactPercentLimit) {
    const uint32_t hundredth = span / 100;
    p = hundredth == 0 ? 100 : done / hundredth;
  } else {
    p = span == 0 ? 100 : done * 100 / span;
  }
  return int(std::min<uint32_t>(p, 100));
}

bool DownloadImage(Console& console) {
  CCommPort& port = console.Port();
  FormState& form = console.Form();
  Drain(port);

  DeviceDescriptor descriptor{};
  if (!DecodeSelectedDevice(console, descriptor)) return false;
  const uint32_t memoryEnd = GetBe32(&descriptor[desc::kEndAddress]);
  const uint32_t start = form.image.dataStartAddress;
  const uint32_t end = form.image.dataEndAddress;
  if (end > memoryEnd) {
    console.AppendLog("Error : File Size");
    return false;
  }

  if (form.image.imageFilePath.empty()) return false;
  // Opened for update although only read, so a write-protected image file fails the download.
  FilePtr file(std::fopen(form.image.imageFilePath.c_str(), "r+b"));
  if (!file) return false;
  // Another console's File Open on the same directory renames its image over the name; only
  // the file this console's File Open wrote, unchanged, goes to the unit.
  if (form.image.heldImage && !IsHeldImageFile(*form.image.heldImage, fileno(file.get()))) {
    console.MessageBox("The image file " + form.image.imageFilePath +
                           " is no longer the one File Open wrote: open the data file again.",
                       MessageKind::Error);
    return false;
  }
  CProgressIndicator progress(console, "Download    ");

  const uint32_t base = start & ~(kBaseAlignment - 1);
  const uint32_t span = end - base;

  uint8_t payload[download::kPayloadSize];
  PutLe32(payload + download::kBase, base);
  PutLe32(payload + download::kEnd, end);
  const Packet request = BuildPacket(cmd::kDownload, payload);
  port.Write(request.data(), int(request.size()));
  uint8_t reply[64] = {};
  if (WaitReply(port, reply, int(sizeof reply), cmd::kDownload.replyLength,
                cmd::kDownload.polls) < 1 ||
      reply[0] != 'Z') {
    return false;
  }

  if (fseeko(file.get(), off_t(base), SEEK_SET) != 0) return false;
  // 64 bits, so a range that ends at the top of the address space still ends the loop.
  uint64_t address = base;
  int lastPercent = -1;
  Block block;
  block.fill(kBlank);
  while (address <= end) {
    console.Ui().PumpPaint();
    if (console.StopRequested()) {
      // Between blocks the unit waits for the next one: tell it the transfer is over.
      SendStopBlock(port, block);
      return false;
    }
    block.fill(kBlank);
    const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
    if (std::ferror(file.get())) {
      // Blanks in place of unread image bytes would be acknowledged as good data.
      SendStopBlock(port, block);
      return false;
    }
    uint64_t length = n;
    if (n < block.size() && address + n <= end) {
      length = std::min<uint64_t>(block.size(), end - address + 1);
    }
    if (address < start) std::fill_n(block.begin(), start - address, kBlank);
    address += length;
    uint64_t done = address - start;
    if (done != 0) --done;

    port.Write(block.data(), int(block.size()));
    const uint8_t sum = BlockSum(block);
    reply[0] = 0;
    if (WaitReply(port, reply, int(sizeof reply), 1, cmd::kBlockAckPolls) < 1 || reply[0] != sum) {
      SendStopBlock(port, block);
      return false;
    }

    const int percent = DownloadPercent(uint32_t(std::min<uint64_t>(done, UINT32_MAX)), span);
    if (percent != lastPercent) {
      progress.SetPos(percent);
      progress.SetText(PercentText("Download", percent));
      lastPercent = percent;
    }
  }
  return true;
}

void OnDownload(Console& console) {
  FormState& form = console.Form();
  console.TakeFormValues();
  console.AppendLog("Download..");
  if (!form.connected) {
    console.AppendLog("Error : USB Disconnected\r\n");
    return;
  }
  if (KeyLockRefuses(console)) {
    console.AppendLog("Error : Key Locked\r\n");
    return;
  }
  if (!ParseDataRange(form.image, form.dataInfo, console.ImageSink())) {
    console.AppendLog("Error : Address\r\n");
    return;
  }
  console.TakeFrameValues();
  if (console.Frame().deviceSelection < 0) {
    console.AppendLog("Error : Device\r\n");
    return;
  }
  ImageState& image = form.image;
  if (image.checksumRangeStart != image.dataStartAddress ||
      image.checksumRangeEnd != image.dataEndAddress) {
    ComputeFileChecksum(image, form.dataInfo, console.ImageSink());
    form.dataInfo.checksum = ChecksumToText(image.fileChecksum);
    console.ShowFormValues();
  }
  if (!DownloadImage(console)) {
    console.AppendLog("Fail!!\r\n");
    return;
  }
  if (SendWriterSettings(console, setinfo::kAll) == 0) {
    console.AppendLog("Fail!!\r\n");
    return;
  }
  ReadUnitInfo(console);
  console.AppendLog("Success!!\r\n");
}

}  // namespace ordevan
