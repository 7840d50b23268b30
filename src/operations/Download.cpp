// Download: the image file over the data range into the unit's buffer in 512-byte blocks,
// each acknowledged by its sum, then the writer settings that carry the range and checksum.
#include <algorithm>
#include <cstdio>

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "link/BlockStream.h"
#include "link/Codecs.h"
#include "link/Exchange.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"

namespace ordevan {
namespace {

inline constexpr std::string_view kStopText = "STOP DOWNLOAD";
inline constexpr uint32_t kBaseAlignment = 64;
inline constexpr uint8_t kBlank = 0xFF;
// Above this, done * 100 no longer fits in 32 bits.
inline constexpr uint32_t kExactPercentLimit = 42949672;

// The image file from the aligned base to the end address, one block at a time: what lies
// below the start address, and past the end of a short file, goes as blanks.
class ImageBlocks final : public BlockSource {
 public:
  ImageBlocks(std::FILE* file, uint32_t base, uint32_t start, uint32_t end)
      : file_(file), address_(base), start_(start), end_(end) {}

  bool More() const override { return address_ <= end_; }

  bool Fill(TransferBlock& block) override {
    block.fill(kBlank);
    const std::size_t n = std::fread(block.data(), 1, block.size(), file_);
    // Blanks in place of unread image bytes would be acknowledged as good data.
    if (std::ferror(file_)) return false;
    uint64_t length = n;
    if (n < block.size() && address_ + n <= end_) {
      length = std::min<uint64_t>(block.size(), end_ - address_ + 1);
    }
    if (address_ < start_) std::fill_n(block.begin(), start_ - address_, kBlank);
    address_ += length;
    return true;
  }

  // Bytes from the start address up to the last one sent.
  uint64_t Done() const {
    const uint64_t done = address_ - start_;
    return done == 0 ? 0 : done - 1;
  }

 private:
  std::FILE* file_;
  // 64 bits, so a range that ends at the top of the address space still ends the loop.
  uint64_t address_;
  uint32_t start_;
  uint32_t end_;
};

}  // namespace

int DownloadPercent(uint32_t done, uint32_t span) {
  // Past the limit the figure is taken against whole hundredths of the span, as the unit's
  // documentation has it, so the percentages shown match.
  const uint64_t total = done > kExactPercentLimit ? uint64_t(span / 100) * 100 : span;
  return Percent(done, total);
}

HandlerOutcome<> DownloadImage(Console& console, DataRange range, const SelectedDevice& device) {
  CCommPort& port = console.Port();
  const ImageState& image = console.Unit().image;
  const uint32_t start = range.start;
  const uint32_t end = range.end;
  if (end > device.memoryEnd) return {HandlerStatus::kFileSize};

  if (image.imageFilePath.empty()) return {HandlerStatus::kFileError};
  // Opened for update although only read, so a write-protected image file fails the download.
  FilePtr file(std::fopen(image.imageFilePath.c_str(), "r+b"));
  if (!file) return {HandlerStatus::kFileError};
  // Another console's File Open on the same directory renames its image over the name; only
  // the file this console's File Open wrote, unchanged, goes to the unit.
  if (image.heldImage && !IsHeldImageFile(*image.heldImage, fileno(file.get()))) {
    console.MessageBox("The image file " + image.imageFilePath +
                           " is no longer the one File Open wrote: open the data file again.",
                       MessageKind::Error);
    return {HandlerStatus::kFileError};
  }
  ProgressScope progress(console.Ui(), Operation::kDownload, "Download    ");

  const uint32_t base = start & ~(kBaseAlignment - 1);
  const uint32_t span = end - base;

  uint8_t accept = 0;
  const WireReply z = Exchange(port, cmd::kDownload, EncodeTransferRequest({base, end}),
                               std::span(&accept, 1));
  if (!z.Whole()) return {StatusOf(z.status)};
  if (accept != 'Z') return {HandlerStatus::kRefused};

  if (fseeko(file.get(), off_t(base), SEEK_SET) != 0) return {HandlerStatus::kFileError};
  ImageBlocks blocks(file.get(), base, start, end);
  BlockStreamPlan plan;
  plan.stopText = kStopText;
  plan.stopRequested = &console.StopRequest();
  plan.beforeBlock = [&console] { console.Ui().PumpPaint(); };
  plan.afterBlock = [&] {
    const uint64_t done = blocks.Done();
    const int percent = DownloadPercent(uint32_t(std::min<uint64_t>(done, UINT32_MAX)), span);
    progress.Show(percent, PercentText("Download", percent), done, span);
  };
  return {StatusOf(StreamBlocks(port, blocks, plan).status)};
}

// The steps before the transfer, in their order: each refusal is its own closing line. The
// address boxes are read here, once: what follows takes the range they hold as a value.
HandlerStatus DownloadRefusal(Console& console) {
  UnitState& state = console.Unit();
  if (!state.connected) return HandlerStatus::kNotConnected;
  if (KeyLockRefuses(console)) return HandlerStatus::kKeyLocked;
  if (!ParseDataRange(state.image, console.Form().dataInfo, console.ImageSink())) {
    return HandlerStatus::kAddress;
  }
  console.TakeFrameValues();
  if (console.Frame().deviceSelection < 0) return HandlerStatus::kNoDevice;
  return HandlerStatus::kOk;
}

HandlerOutcome<> OnDownload(Console& console) {
  ImageState& image = console.Unit().image;
  console.TakeFormValues();
  console.Log(LogLine::kDownloadBegins);
  HandlerOutcome<> outcome{DownloadRefusal(console)};
  const DataRange range{image.dataStartAddress, image.dataEndAddress};
  // The selected device, decoded once for the transfer and the settings that follow it.
  std::optional<SelectedDevice> device;
  if (outcome.Ok()) {
    if (image.checksumRangeStart != range.start || image.checksumRangeEnd != range.end) {
      ComputeFileChecksum(image, range, console.ImageSink());
      console.Form().dataInfo.checksum = ChecksumToText(image.fileChecksum);
      console.ShowFormValues();
    }
    device = SelectedDeviceOf(console);
    outcome = device ? DownloadImage(console, range, *device)
                     : HandlerOutcome<>{HandlerStatus::kNoDevice};
  }
  if (outcome.Ok()) {
    const HandlerOutcome<uint8_t> sent = SendWriterSettings(
        console, setinfo::kAll, {range.start, range.end, image.fileChecksum}, *device);
    outcome.status = sent.status;
    if (sent.Ok()) ReadUnitInfo(console);
  }
  console.View().ShowClosing(console, Operation::kDownload, outcome.status);
  return outcome;
}

}  // namespace ordevan
