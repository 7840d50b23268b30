#include "imagefiles/HexImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "imagefiles/HexText.h"
#include "imagefiles/TextScan.h"
#include "platform/FileCalls.h"
#include "platform/ImageMemory.h"

namespace ordevan {
namespace {

using namespace textscan;

// Field offsets of a decoded record.
constexpr std::size_t kLengthByte = 0;
constexpr std::size_t kAddressHigh = 1;
constexpr std::size_t kAddressLow = 2;
constexpr std::size_t kTypeByte = 3;
constexpr std::size_t kDataOffset = 4;
constexpr std::size_t kRecordOverhead = 5;  // length, address (2), type, checksum
// The longest record, in characters.
constexpr std::size_t kLongestRecord = 1 + 2 * (kRecordOverhead + 255);

namespace type {
constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kSegmentAddress = 0x02;
constexpr uint8_t kStartSegment = 0x03;
constexpr uint8_t kLinearAddress = 0x04;
constexpr uint8_t kStartLinear = 0x05;
constexpr uint8_t kData32 = 0x20;
constexpr uint8_t kAccepted22 = 0x22;
}  // namespace type

HexRead Refused(HexCheckResult result, uint64_t top, DataFileFault fault, uint64_t record,
                uint64_t value = 0) {
  HexRead read;
  read.check = {result, top, {}};
  read.check.problem.fault = fault;
  read.check.problem.format = DataFileFormat::kIntelHex;
  read.check.problem.where = record;
  if (fault == DataFileFault::kPastBound) {
    read.check.problem.address = value;
  } else {
    read.check.problem.value = value;
  }
  return read;
}

// Why a record's digits did not decode: the first character that is no digit decides; a
// blank (or the end of the text) there means the record is cut short.
DataFileFault DigitFault(const char* digits, std::size_t count, std::size_t visible) {
  for (std::size_t i = 0; i < count && i < visible; ++i) {
    if (IsSpace(digits[i])) return DataFileFault::kShortRecord;
    if (HexDigitValue(digits[i]) < 0) return DataFileFault::kNotHexDigit;
  }
  return visible < count ? DataFileFault::kShortRecord : DataFileFault::kNotHexDigit;
}

}  // namespace

std::size_t MemoryTextSource::Read(char* dest, std::size_t size) {
  const std::size_t n = size < text_.size() ? size : text_.size();
  std::memcpy(dest, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

std::size_t FdTextSource::Read(char* dest, std::size_t size) {
  for (;;) {
    const long long n = platform::ReadFd(fd_, dest, size);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) {
      failed_ = true;
      error_ = errno;
      return 0;
    }
  }
}

ImageBytes::ImageBytes(uint64_t capacity) {
  if (capacity == 0) return;
  bytes_ = platform::ReserveImageMemory(std::size_t(capacity));
  if (bytes_ != nullptr) capacity_ = capacity;
}

ImageBytes::~ImageBytes() { Release(); }

ImageBytes::ImageBytes(ImageBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      prepared_(std::exchange(other.prepared_, 0)) {}

ImageBytes& ImageBytes::operator=(ImageBytes&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    prepared_ = std::exchange(other.prepared_, 0);
  }
  return *this;
}

void ImageBytes::Release() {
  platform::ReleaseImageMemory(bytes_, std::size_t(capacity_));
  bytes_ = nullptr;
  capacity_ = size_ = prepared_ = 0;
}

void ImageBytes::Prepare(uint64_t end) {
  if (bytes_ == nullptr) return;
  // Ahead of the writes by as much as is prepared already, between 256 KiB and 4 MiB: few
  // calls for a large image, little memory taken early for a small one.
  constexpr uint64_t kLeast = 256 * 1024, kMost = 4 * 1024 * 1024;
  const uint64_t ahead = std::min(kMost, std::max(kLeast, prepared_));
  const uint64_t to = std::min(capacity_, std::max(end, prepared_ + ahead));
  platform::PrepareImageMemory(bytes_, std::size_t(prepared_), std::size_t(to - prepared_));
  prepared_ = to;
}

namespace {

template <HexDecoder kDecoder>
HexRead Scan(TextSource& source, std::size_t chunk, uint64_t maxImageBytes) {
  using F = DataFileFault;
  TextWindow text(source, chunk);
  ImageBuilder image(maxImageBytes);
  uint64_t top = 0;
  uint64_t base = 0;  // added to the address field of every record
  uint64_t number = 0;  // of the record at hand, from 1
  uint64_t lostAt = 0, lostAddress = 0;  // the first data record that reached past the bound
  // length, address (2), type, data, checksum; and the decoder's slack
  uint8_t record[kRecordOverhead + 255 + kDecodeSlack];
  for (;;) {
    if (!text.SkipSpace()) {
      if (text.Failed()) return Refused(HexCheckResult::kInvalid, top, F::kReadFailed, number);
      break;
    }
    const std::size_t visible = text.Ensure(kLongestRecord + 1);
    if (text.Failed()) return Refused(HexCheckResult::kInvalid, top, F::kReadFailed, number);
    const char* token = text.Data();
    if (token[0] != ':') break;
    ++number;
    // White space inside the digits shows up as a non-hexadecimal character, so a token too
    // short for its length fails below.
    uint8_t n = 0;
    if (visible < 3 || !DecodePair(token + 1, n)) {
      return Refused(HexCheckResult::kInvalid, top, DigitFault(token + 1, 2, visible - 1),
                     number);
    }
    if (n == 0) break;
    const std::size_t recordBytes = kRecordOverhead + n;
    const std::size_t chars = 1 + 2 * recordBytes;
    if (visible < chars) {
      return Refused(HexCheckResult::kInvalid, top,
                     DigitFault(token + 1, 2 * recordBytes, visible - 1), number);
    }
    uint32_t sum = 0;
    bool digits = false;
    if constexpr (kDecoder == HexDecoder::kAvx2) {
#if ORDEVAN_HEX_AVX2
      digits = DecodeDigitsAvx2(token + 1, recordBytes, record, sum);
#endif
    } else if constexpr (kDecoder == HexDecoder::kSse2) {
#if ORDEVAN_HEX_SSE2
      digits = DecodeDigitsSse2(token + 1, recordBytes, record, sum);
#endif
    } else {
      digits = DecodeDigitsTable(token + 1, recordBytes, record, sum);
    }
    if (!digits) {
      return Refused(HexCheckResult::kInvalid, top,
                     DigitFault(token + 1, 2 * recordBytes, visible - 1), number);
    }
    // Exactly one record per token: characters past the checksum would mean two records run
    // together, and dropping the second one silently would leave a hole in the image. This
    // also refuses every token over kMaxHexTokenLength.
    if (visible > chars && !IsSpace(token[chars])) {
      return Refused(HexCheckResult::kInvalid, top, F::kLongRecord, number);
    }
    text.Advance(chars);
    if ((sum & 0xFF) != 0) return Refused(HexCheckResult::kInvalid, top, F::kBadChecksum, number);

    const uint8_t kind = record[kTypeByte];
    const uint8_t* data = record + kDataOffset;
    const uint64_t field = uint64_t(record[kAddressHigh]) << 8 | record[kAddressLow];
    const uint64_t value = uint64_t(data[0]) << 8 | (n > 1 ? data[1] : 0);
    uint64_t linear = 0;
    switch (kind) {
      case type::kEndOfFile:
        linear = ~uint64_t(0);
        break;
      case type::kSegmentAddress:
        // A segment is a paragraph number: the base is the segment times 16.
        if (n < 2) return Refused(HexCheckResult::kInvalid, top, F::kShortAddressRecord, number);
        linear = base = value << 4;
        break;
      case type::kLinearAddress:
        if (n < 2) return Refused(HexCheckResult::kInvalid, top, F::kShortAddressRecord, number);
        linear = base = value << 16;
        break;
      case type::kData:
      case type::kData32:
      case type::kStartSegment:
      case type::kStartLinear:
      case type::kAccepted22:
        linear = base + field;
        break;
      default:
        return Refused(HexCheckResult::kInvalid, top, F::kUnknownType, number, kind);
    }
    if (kind == type::kEndOfFile) break;
    // Address records take part too: they count as their own bytes at the new base.
    if (top <= linear) {
      top = linear + n;
      if (top > maxImageBytes) {
        return Refused(HexCheckResult::kTooLarge, top, F::kPastBound, number, linear);
      }
    }
    if (kind == type::kData || kind == type::kData32) {
      const uint32_t header = record[kLengthByte] + record[kAddressHigh] + record[kAddressLow] +
                              kind + record[kDataOffset + n];
      if (lostAt == 0 && linear + n > maxImageBytes) {
        lostAt = number;
        lostAddress = linear;
      }
      image.Place(linear, data, n, sum - header);
    }
  }
  HexRead read;
  read.check = {HexCheckResult::kValid, top, {}};
  read.check.problem.format = DataFileFormat::kIntelHex;
  if (!image.Overflowed()) {
    read.image = image.Finish(top, read.byteSum);
  } else if (lostAt != 0) {
    read.lost = {DataFileFault::kPastBound, DataFileFormat::kIntelHex, lostAt, lostAddress};
  }
  return read;
}

#if ORDEVAN_HEX_AVX2
// The whole scan, with the AVX2 decoder inlined into it.
__attribute__((target("avx2"), flatten)) HexRead ScanAvx2(TextSource& source, std::size_t chunk,
                                                          uint64_t maxImageBytes) {
  return Scan<HexDecoder::kAvx2>(source, chunk, maxImageBytes);
}
#endif

}  // namespace

bool HasHexDecoder(HexDecoder decoder) {
  switch (decoder) {
    case HexDecoder::kFastest:
    case HexDecoder::kTable:
      return true;
    case HexDecoder::kSse2:
#if ORDEVAN_HEX_SSE2
      return true;
#else
      return false;
#endif
    case HexDecoder::kAvx2:
#if ORDEVAN_HEX_AVX2
    {
      static const bool has = __builtin_cpu_supports("avx2");
      return has;
    }
#else
      return false;
#endif
  }
  return false;
}

HexRead ReadHexImage(TextSource& source, std::size_t chunk, uint64_t maxImageBytes,
                     HexDecoder decoder) {
  if (decoder == HexDecoder::kFastest || !HasHexDecoder(decoder)) {
    decoder = HasHexDecoder(HexDecoder::kAvx2)   ? HexDecoder::kAvx2
              : HasHexDecoder(HexDecoder::kSse2) ? HexDecoder::kSse2
                                                 : HexDecoder::kTable;
  }
  switch (decoder) {
#if ORDEVAN_HEX_AVX2
    case HexDecoder::kAvx2:
      return ScanAvx2(source, chunk, maxImageBytes);
#endif
#if ORDEVAN_HEX_SSE2
    case HexDecoder::kSse2:
      return Scan<HexDecoder::kSse2>(source, chunk, maxImageBytes);
#endif
    default:
      return Scan<HexDecoder::kTable>(source, chunk, maxImageBytes);
  }
}

}  // namespace ordevan
