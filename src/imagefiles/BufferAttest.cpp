#include "imagefiles/BufferAttest.h"

#include <algorithm>
#include <array>
#include <vector>

#include "console/Console.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/ImageFileIo.h"
#include "imagefiles/ReadBufferHex.h"
#include "link/Exchange.h"
#include "link/Packet.h"
#include "platform/Sha256.h"

namespace ordevan {
namespace {

std::optional<std::string> Finish(platform::Sha256& hash) {
  std::array<uint8_t, 32> digest{};
  if (!hash.Finish(digest)) return std::nullopt;
  return platform::Sha256Text(digest);
}

}  // namespace

std::optional<std::string> ImageSha256(const ImageState& image, uint32_t start, uint32_t end) {
  if (image.imageFilePath.empty() || end < start) return std::nullopt;
  // The file File Open wrote and holds, as Download sends it.
  const HeldImageFile* held = image.heldImage.get();
  FileDescriptor opened;
  uint64_t length = 0;
  if (held != nullptr) {
    length = held->length;
  } else {
    opened = OpenRegularFile(image.imageFilePath, length);
    if (!opened) return std::nullopt;
  }
  const int fd = held != nullptr ? held->fd.Get() : opened.Get();
  platform::Sha256 hash;
  std::vector<uint8_t> buffer(std::size_t(1) << 16);
  for (uint64_t at = start; at <= end;) {
    const std::size_t want = std::size_t(std::min<uint64_t>(buffer.size(), uint64_t(end) - at + 1));
    std::size_t got = 0;
    if (at < length) {
      const long long n = ReadFullyAt(fd, buffer.data(), std::min<uint64_t>(want, length - at), at);
      if (n < 0) return std::nullopt;
      got = std::size_t(n);
    }
    // Past the image's end the unit holds blanks.
    std::fill(buffer.begin() + std::ptrdiff_t(got), buffer.begin() + std::ptrdiff_t(want), kBlankByte);
    hash.Update(buffer.data(), want);
    at += want;
  }
  return Finish(hash);
}

HandlerOutcome<std::string> BufferSha256(Console& console, uint32_t start, uint32_t end) {
  if (end < start || end > ReadBufferEnd()) return {HandlerStatus::kFileSize};
  CCommPort& port = console.Port();
  ProgressScope progress(console.Ui(), Operation::kReadBuffer, "Attest      ");
  platform::Sha256 hash;
  std::array<uint8_t, kReadBufferReplySize> reply;
  int shown = -1;
  const uint64_t first = start & ~uint64_t(kHexRowBytes - 1);
  for (uint64_t page = first; page <= end; page += kReadBufferReplySize) {
    console.Ui().PumpPaint();
    if (console.StopRequested()) return {HandlerStatus::kStopped};
    uint8_t payload[readbuffer::kPayloadSize];
    PutLe32(payload + readbuffer::kAddress, uint32_t(page));
    const WireReply got =
        Exchange(port, cmd::kReadBuffer, payload, reply, {.firstOfSeries = page == first});
    // A page that did not come whole is not the unit's buffer.
    if (!got.Whole()) return {StatusOf(got.status)};
    const uint64_t from = std::max<uint64_t>(page, start);
    const uint64_t to = std::min<uint64_t>(page + kReadBufferReplySize - 1, end);
    hash.Update(reply.data() + (from - page), std::size_t(to - from + 1));
    const int percent = Percent(uint32_t(to - start), end - start);
    if (percent != shown) {
      shown = percent;
      progress.Show(percent, PercentText("Attest", percent));
    }
  }
  const auto digest = Finish(hash);
  if (!digest) return {HandlerStatus::kFileError};
  return {HandlerStatus::kOk, *digest};
}

HandlerOutcome<BufferAttestation> AttestBuffer(Console& console, const PasswordCheck& checkPassword,
                                               uint32_t start, uint32_t end) {
  UnitState& state = console.Unit();
  if (!state.connected) return {HandlerStatus::kNotConnected};
  if (!state.idle) return {HandlerStatus::kBusy};
  BufferAttestation a;
  a.start = start;
  a.end = end;
  const auto image = ImageSha256(state.image, start, end);
  if (!image) return {HandlerStatus::kFileError};
  a.imageSha256 = *image;
  state.idle = 0;
  HandlerOutcome<BufferAttestation> outcome;
  const HandlerOutcome<> checked = checkPassword();
  if (checked.Ok()) {
    const HandlerOutcome<std::string> read = BufferSha256(console, start, end);
    outcome.status = read.status;
    if (read.Ok()) a.unitSha256 = read.data;
  } else {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    outcome.status = checked.status;
  }
  state.idle = 1;
  outcome.data = a;
  return outcome;
}

}  // namespace ordevan
