#include "imagefiles/SRecordImage.h"

#include <cerrno>

#include "imagefiles/Coverage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/TextScan.h"

namespace ordevan {
namespace {

using namespace textscan;
using F = DataFileFault;

// Address bytes of each type, S0 to S9; 0 for the reserved S4.
constexpr std::size_t kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
// Field offsets of a decoded record: the count, then the address.
constexpr std::size_t kCountByte = 0;
constexpr std::size_t kAddressByte = 1;
// Digits before the count: "S" and the type.
constexpr std::size_t kTypeChars = 2;

bool IsDataType(unsigned type) { return type >= 1 && type <= 3; }
bool IsCountType(unsigned type) { return type == 5 || type == 6; }
bool IsEndType(unsigned type) { return type >= 7; }

uint64_t AddressOf(const uint8_t* bytes, std::size_t n) {
  uint64_t a = 0;
  for (std::size_t i = 0; i < n; ++i) a = a << 8 | bytes[i];
  return a;
}

DataImageRead Refused(F fault, uint64_t record, uint64_t address = 0, uint64_t value = 0,
                      uint64_t other = 0, int error = 0) {
  DataImageRead read;
  read.problem.systemError = error;
  read.problem.fault = fault;
  read.problem.format = DataFileFormat::kSRecord;
  read.problem.where = record;
  read.problem.address = address;
  read.problem.value = value;
  read.problem.other = other;
  return read;
}

// Why a record's digits did not decode: the first character that is no digit decides; a
// blank (or the end of the text) there means the record is cut short.
F DigitFault(const char* digits, std::size_t count, std::size_t visible) {
  for (std::size_t i = 0; i < count && i < visible; ++i) {
    if (IsSpace(digits[i])) return F::kShortRecord;
    if (HexDigitValue(digits[i]) < 0) return F::kNotHexDigit;
  }
  return visible < count ? F::kShortRecord : F::kNotHexDigit;
}

template <HexDecoder kDecoder>
DataImageRead Scan(TextSource& source, std::size_t chunk, uint64_t maxImageBytes) {
  TextWindow text(source, chunk);
  ImageBuilder image(maxImageBytes);
  Coverage given(maxImageBytes);
  uint64_t number = 0;       // of the record at hand, from 1
  uint64_t dataRecords = 0;  // S1, S2 and S3 so far
  bool named = false;
  std::string name;
  // count, address, data, checksum; and the decoder's slack
  uint8_t record[1 + 255 + kDecodeSlack];
  for (;;) {
    if (!text.SkipSpace()) {
      if (text.Failed()) return Refused(F::kReadFailed, number);
      break;
    }
    const std::size_t visible = text.Ensure(kLongestSRecord + 1);
    if (text.Failed()) return Refused(F::kReadFailed, number);
    ++number;
    const char* token = text.Data();
    if (token[0] != 'S') return Refused(F::kNotARecord, number);
    if (visible < kTypeChars || IsSpace(token[1])) return Refused(F::kShortRecord, number);
    const unsigned type = unsigned(uint8_t(token[1]) - '0');
    if (type > 9) return Refused(F::kNotARecord, number);
    if (kAddressBytes[type] == 0) return Refused(F::kUnknownType, number, 0, type);
    uint8_t count = 0;
    if (visible < kTypeChars + 2 || !DecodePair(token + kTypeChars, count)) {
      return Refused(DigitFault(token + kTypeChars, 2, visible - kTypeChars), number);
    }
    const std::size_t addressBytes = kAddressBytes[type];
    if (count < addressBytes + 1) return Refused(F::kCountTooSmall, number);
    const std::size_t bytes = 1 + std::size_t(count);
    const std::size_t chars = kTypeChars + 2 * bytes;
    if (visible < chars) {
      return Refused(DigitFault(token + kTypeChars, 2 * bytes, visible - kTypeChars), number);
    }
    uint32_t sum = 0;
    bool digits = false;
    if constexpr (kDecoder == HexDecoder::kAvx2) {
#if ORDEVAN_HEX_AVX2
      digits = DecodeDigitsAvx2(token + kTypeChars, bytes, record, sum);
#endif
    } else if constexpr (kDecoder == HexDecoder::kSse2) {
#if ORDEVAN_HEX_SSE2
      digits = DecodeDigitsSse2(token + kTypeChars, bytes, record, sum);
#endif
    } else {
      digits = DecodeDigitsTable(token + kTypeChars, bytes, record, sum);
    }
    if (!digits) {
      return Refused(DigitFault(token + kTypeChars, 2 * bytes, visible - kTypeChars), number);
    }
    // One record per token, as in an Intel hex file: more characters mean two run together.
    if (visible > chars && !IsSpace(token[chars])) return Refused(F::kLongRecord, number);
    text.Advance(chars);
    // The checksum is the ones' complement of the other bytes' sum.
    if ((sum & 0xFF) != 0xFF) return Refused(F::kBadChecksum, number);

    const uint64_t address = AddressOf(record + kAddressByte, addressBytes);
    const uint8_t* data = record + kAddressByte + addressBytes;
    const std::size_t n = count - addressBytes - 1;
    if (IsDataType(type)) {
      ++dataRecords;
      if (n == 0) continue;
      if (address + n > maxImageBytes) return Refused(F::kPastBound, number, address);
      uint64_t first = 0;
      if (!given.Add(address, address + n, first)) {
        if (given.Failed()) return Refused(F::kReadFailed, number, 0, 0, 0, ENOMEM);
        return Refused(F::kOverlap, number, first);
      }
      uint32_t header = record[kCountByte] + record[bytes - 1];
      for (std::size_t i = 0; i < addressBytes; ++i) header += record[kAddressByte + i];
      image.Place(address, data, n, sum - header);
    } else if (IsCountType(type)) {
      const uint64_t width = uint64_t(1) << (8 * addressBytes);
      if (address != dataRecords % width) {
        return Refused(F::kBadCount, number, 0, address, dataRecords);
      }
    } else if (IsEndType(type)) {
      break;
    } else if (!named) {
      named = true;
      std::size_t length = n;
      while (length > 0 && data[length - 1] == 0) --length;
      name.assign(reinterpret_cast<const char*>(data), length);
    }
  }
  if (image.Overflowed()) return Refused(F::kReadFailed, number, 0, 0, 0, ENOMEM);
  if (image.Extent() == 0) return Refused(F::kNoData, 0);
  if (image.Extent() == 1) return Refused(F::kEndsAtZero, 0);
  DataImageRead read;
  read.problem.format = DataFileFormat::kSRecord;
  read.image = image.Finish(0, read.byteSum);
  read.name = std::move(name);
  return read;
}

#if ORDEVAN_HEX_AVX2
__attribute__((target("avx2"), flatten)) DataImageRead ScanAvx2(TextSource& source,
                                                                std::size_t chunk,
                                                                uint64_t maxImageBytes) {
  return Scan<HexDecoder::kAvx2>(source, chunk, maxImageBytes);
}
#endif

}  // namespace

bool StartsWithSRecord(std::string_view start) {
  if (start.size() < kTypeChars + 2 || start[0] != 'S') return false;
  const unsigned type = unsigned(uint8_t(start[1]) - '0');
  if (type > 9 || kAddressBytes[type] == 0) return false;
  uint8_t count = 0;
  if (!DecodePair(start.data() + kTypeChars, count) || count < kAddressBytes[type] + 1) {
    return false;
  }
  const std::size_t bytes = 1 + std::size_t(count);
  const std::size_t chars = kTypeChars + 2 * bytes;
  if (start.size() < chars || (start.size() > chars && !IsSpace(start[chars]))) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    uint8_t b = 0;
    if (!DecodePair(start.data() + kTypeChars + 2 * i, b)) return false;
    sum += b;
  }
  return (sum & 0xFF) == 0xFF;
}

DataImageRead ReadSRecordImage(TextSource& source, std::size_t chunk, uint64_t maxImageBytes,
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
