/*
 * Formats buffer replies as Intel hex records and tracks how much of the range is covered. The
 * builder's row address names the next request, labels the records and ends the work once it
 * passes the end. Replies must be added in the order requested, because they carry no address the
 * builder could check.
 */
#include "imagefiles/ReadBufferHex.h"

#include "console/Progress.h"

#include <algorithm>
#include <cstdio>

namespace ordevan {
namespace {

constexpr uint8_t kDataType = 0x00;
constexpr uint8_t kLinearAddressType = 0x04;
constexpr char kDigits[] = "0123456789ABCDEF";

void PutByte(std::string& out, uint8_t b) {
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

std::string HexDataRecord(uint32_t rowAddress, std::span<const uint8_t, kHexRowBytes> bytes) {
  std::string record;
  // 1 colon, 8 header digits, 32 data digits, 2 checksum digits and CR LF make 45.
  record.reserve(45);
  const uint8_t hi = uint8_t(rowAddress >> 8);
  const uint8_t lo = uint8_t(rowAddress);
  unsigned sum = kHexRowBytes + hi + lo + kDataType;
  record += ':';
  PutByte(record, uint8_t(kHexRowBytes));
  PutByte(record, hi);
  PutByte(record, lo);
  PutByte(record, kDataType);
  for (uint8_t b : bytes) {
    PutByte(record, b);
    sum += b;
  }
  // The two's complement makes all record bytes add up to 0 modulo 256. Sixteen zero bytes at
  // 0x0100 sum to 0x11, so the checksum is 0xEF.
  PutByte(record, uint8_t(-sum));
  record += "\r\n";
  return record;
}

std::string HexExtendedLinearAddressRecord(uint16_t upper) {
  const unsigned sum = 2 + kLinearAddressType + (upper >> 8) + (upper & 0xFF);
  char record[24];
  std::snprintf(record, sizeof record, ":02000004%04X%02X\r\n", unsigned(upper),
                unsigned(uint8_t(-sum)));
  return record;
}

ReadBufferHexBuilder::ReadBufferHexBuilder(uint32_t start, uint32_t end)
    : row_(start & ~uint32_t(kHexRowBytes - 1)), start_(start), end_(end) {}

void ReadBufferHexBuilder::AddReply(std::span<const uint8_t, kReadBufferReplySize> reply,
                                    std::string& out, const std::function<void(int)>& onPercent) {
  const uint64_t span = uint64_t(end_) - start_;
  for (std::size_t offset = 0; offset < reply.size() && !Done(); offset += kHexRowBytes) {
    const uint32_t row = uint32_t(row_);
    const uint16_t upper = uint16_t(row >> 16);
    // Data records hold only the low 16 address bits. A new upper half is therefore announced at
    // each 64 KiB boundary, and before the first row when the range starts higher up, such as at
    // 0x12340.
    if ((row % 0x10000 == 0 && row != 0) || (first_ && upper != 0)) {
      out += HexExtendedLinearAddressRecord(upper);
    }
    first_ = false;
    out += HexDataRecord(row, reply.subspan(offset).first<kHexRowBytes>());
    row_ += kHexRowBytes;
    // Less one to match the span, which is end minus start: for 0x100 to 0x1FF the last row gives
    // 256 - 1 = 255, equal to the span.
    uint64_t done = row_ - start_;
    if (done != 0) --done;
    // The rows are whole, so the last ones run past end; the indicator stops at 100 %, and a
    // one-byte range is done after its row.
    const int percent = Percent(done, span);
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      if (onPercent) onPercent(percent);
    }
  }
}

}  // namespace ordevan
