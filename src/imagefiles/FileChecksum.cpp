#include "imagefiles/FileChecksum.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"

namespace ordevan {
namespace {

constexpr uint64_t kBlock = 16;

// Progress after the block at b.
int BlockPercent(uint64_t b, uint32_t end) {
  // With end 0 the one block is all the work there is.
  return Percent(b == 0 ? 0 : b - 1, end);
}

}  // namespace

uint32_t ByteSum(std::span<const uint8_t> bytes) {
  // Eight bytes at a time into four 16-bit lanes, folded before a lane can overflow.
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kWordsPerFold = 128;  // 128 * 2 * 255 < 65536
  const uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  uint32_t total = 0;
  while (n >= 8) {
    std::size_t words = std::min(n / 8, kWordsPerFold);
    uint64_t lanes = 0;
    for (std::size_t i = 0; i < words; ++i) {
      uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      lanes += (w & kLow) + ((w >> 8) & kLow);
    }
    total += uint32_t((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                      (lanes >> 48));
    p += 8 * words;
    n -= 8 * words;
  }
  while (n > 0) {
    total += *p++;
    --n;
  }
  return total;
}

std::optional<uint16_t> WalkChecksum(uint64_t imageLength, uint32_t start, uint32_t end,
                                     const NextImageBytes& next,
                                     const std::function<void(int)>& onPercent) {
  const uint64_t lastBlock = uint64_t(end) & ~(kBlock - 1);
  uint32_t sum = 0;
  int shown = -1;
  // Blocks in runs of equal percentage: the sum of a run is the sum of its blocks, and the
  // indicator hears one change per run, as it would block by block.
  for (uint64_t b = 0; b <= lastBlock;) {
    const int percent = BlockPercent(b, end);
    uint64_t runEnd = lastBlock + kBlock;
    if (end != 0) {
      // First block after which the percentage is at least percent + 1.
      const uint64_t p = (uint64_t(percent + 1) * end + 99) / 100;
      const uint64_t nextChange = (p + 1 + kBlock - 1) & ~(kBlock - 1);
      runEnd = std::min(runEnd, nextChange);
    }
    const uint64_t lo = std::max<uint64_t>(b, start);
    const uint64_t hi = std::min<uint64_t>(runEnd - 1, end);
    if (lo <= hi) {
      if (lo < imageLength) {
        const uint64_t fileHi = std::min(hi, imageLength - 1);
        if (!next(fileHi - lo + 1, sum)) return std::nullopt;
      }
      const uint64_t blankFrom = std::max(lo, imageLength);
      if (blankFrom <= hi) sum += uint32_t(((hi - blankFrom + 1) & 0xFFFF) * kBlankByte);
    }
    if (percent != shown) {
      shown = percent;
      if (onPercent) onPercent(percent);
    }
    b = runEnd;
  }
  return uint16_t(sum);
}

std::optional<uint16_t> ImageChecksum(std::span<const uint8_t> image, uint32_t start,
                                      uint32_t end, const std::function<void(int)>& onPercent) {
  std::size_t offset = start;
  auto next = [&](uint64_t count, uint32_t& sum) {
    sum += ByteSum(image.subspan(offset, std::size_t(count)));
    offset += std::size_t(count);
    return true;
  };
  return WalkChecksum(image.size(), start, end, next, onPercent);
}

namespace {

// The sum over start..end, which the caller has checked, into the state.
bool SumImage(ImageState& state, uint32_t start, uint32_t end, ProgressScope& progress) {
  // This console's own image when it holds one, so nothing done to the name since File Open
  // changes the sum; else whatever file the path names.
  const HeldImageFile* held = state.heldImage.get();
  FileDescriptor opened;
  uint64_t length = 0;
  if (held != nullptr) {
    length = held->length;
  } else {
    opened = OpenRegularFile(state.imageFilePath, length);
    if (!opened) return false;
  }
  const int fd = held != nullptr ? held->fd.Get() : opened.Get();
  // File Open summed the image as it wrote it; over the whole image the walk only has to
  // drive the indicator.
  const bool known = held != nullptr && start == 0 && uint64_t(end) + 1 == length;
  std::vector<uint8_t> buffer(known ? 0 : std::size_t(1) << 20);
  uint64_t offset = start;  // the bytes below start add nothing
  auto next = [&](uint64_t count, uint32_t& sum) {
    if (known) return true;
    while (count > 0) {
      const std::size_t want = std::size_t(std::min<uint64_t>(count, buffer.size()));
      const long long got = ReadFullyAt(fd, buffer.data(), want, offset);
      if (got < 0) return false;
      sum += ByteSum({buffer.data(), std::size_t(got)});
      offset += uint64_t(got);
      count -= uint64_t(got);
      // A file cut short under us counts as 0xFF from there on, as past any image's end.
      if (std::size_t(got) < want) {
        sum += uint32_t((count & 0xFFFF) * kBlankByte);
        count = 0;
      }
    }
    return true;
  };
  auto onPercent = [&](int percent) {
    progress.Show(percent, PercentText("Checksum", percent));
  };
  const auto sum = WalkChecksum(length, start, end, next, onPercent);
  if (!sum) return false;
  state.fileChecksum = known ? uint16_t(held->byteSum) : *sum;
  state.checksumRangeStart = start;
  state.checksumRangeEnd = end;
  return true;
}

// What every checksum starts with: no range summed completely, the operator's typing taken.
// False when there is no image to sum.
bool BeginChecksum(ImageState& state, ImageFileSink& sink) {
  state.checksumRangeStart = kNoChecksumRange;
  state.checksumRangeEnd = kNoChecksumRange;
  if (state.imageFilePath.empty()) return false;
  sink.TakeFormValues();
  state.fileChecksum = 0;
  return true;
}

// The sum over the state's data range, refused when it runs backwards.
bool SumDataRange(ImageState& state, ImageFileSink& sink, ProgressScope& progress) {
  if (state.dataStartAddress > state.dataEndAddress) {
    sink.Log(LogLine::kRangeError);
    return false;
  }
  return SumImage(state, state.dataStartAddress, state.dataEndAddress, progress);
}

}  // namespace

bool ComputeFileChecksum(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  if (!BeginChecksum(state, sink)) return false;
  if (texts.startAddress.empty() || texts.endAddress.empty()) return false;

  sink.Log(LogLine::kFileChecksum);
  ProgressScope progress(sink, Operation::kFileChecksum, "Checksum    ");
  const auto start = AddressTextToNumber(texts.startAddress);
  if (!start) {
    sink.Log(LogLine::kStartAddressError);
    return false;
  }
  state.dataStartAddress = *start;
  const auto end = AddressTextToNumber(texts.endAddress);
  if (!end) {
    sink.Log(LogLine::kEndAddressError);
    return false;
  }
  state.dataEndAddress = *end;
  return SumDataRange(state, sink, progress);
}

bool ComputeFileChecksum(ImageState& state, DataRange range, ImageFileSink& sink) {
  if (!BeginChecksum(state, sink)) return false;
  sink.Log(LogLine::kFileChecksum);
  ProgressScope progress(sink, Operation::kFileChecksum, "Checksum    ");
  state.dataStartAddress = range.start;
  state.dataEndAddress = range.end;
  return SumDataRange(state, sink, progress);
}

}  // namespace ordevan
