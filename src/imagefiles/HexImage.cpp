#include "imagefiles/HexImage.h"

#include <array>
#include <cstring>

namespace ordevan {
namespace {

// Field offsets of a decoded record.
constexpr std::size_t kLengthByte = 0;
constexpr std::size_t kAddressHigh = 1;
constexpr std::size_t kAddressLow = 2;
constexpr std::size_t kTypeByte = 3;
constexpr std::size_t kDataOffset = 4;
constexpr std::size_t kRecordOverhead = 5;  // length, address (2), type, checksum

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

constexpr std::array<int8_t, 256> kDigitTable = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = int8_t(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = int8_t(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = int8_t(c - 'A' + 10);
  return t;
}();

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Two digits into one byte; false on anything else.
inline bool DecodePair(const char* p, uint8_t& out) {
  const int hi = kDigitTable[uint8_t(p[0])];
  const int lo = kDigitTable[uint8_t(p[1])];
  if ((hi | lo) < 0) return false;
  out = uint8_t(hi << 4 | lo);
  return true;
}

HexStep Invalid() { return HexStep{HexStepKind::kInvalid}; }
HexStep End() { return HexStep{HexStepKind::kEnd}; }

}  // namespace

std::size_t MemoryTextSource::Read(char* dest, std::size_t size) {
  const std::size_t n = size < text_.size() ? size : text_.size();
  std::memcpy(dest, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

std::size_t FileTextSource::Read(char* dest, std::size_t size) {
  return std::fread(dest, 1, size, file_);
}

bool FileTextSource::Failed() const { return std::ferror(file_) != 0; }

HexTextWindow::HexTextWindow(TextSource& source, std::size_t chunk)
    : source_(source), chunk_(chunk == 0 ? 1 : chunk) {
  // Room for a whole chunk behind the longest partial token we keep.
  buffer_.resize(chunk_ + kMaxHexTokenLength + 2);
}

bool HexTextWindow::Refill() {
  if (eof_) return false;
  std::size_t room = buffer_.size() - len_;
  if (room > chunk_) room = chunk_;
  const std::size_t n = source_.Read(buffer_.data() + len_, room);
  if (n == 0) {
    eof_ = true;
    failed_ = source_.Failed();
    return false;
  }
  len_ += n;
  return true;
}

bool HexTextWindow::SkipSpace() {
  const char* buf = buffer_.data();
  for (;;) {
    while (pos_ < len_ && IsSpace(buf[pos_])) ++pos_;
    if (pos_ < len_) return true;
    pos_ = len_ = 0;
    if (!Refill()) return false;
  }
}

std::size_t HexTextWindow::Ensure(std::size_t n) {
  while (len_ - pos_ < n && !eof_) {
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    if (!Refill()) break;
  }
  return len_ - pos_;
}

HexStep HexRecordReader::Next() {
  // The longest record and the character behind it, which must end the token.
  constexpr std::size_t kLongestRecord = 1 + 2 * (kRecordOverhead + 255);
  if (!text_.SkipSpace()) return text_.Failed() ? Invalid() : End();
  const std::size_t visible = text_.Ensure(kLongestRecord + 1);
  if (text_.Failed()) return Invalid();
  const char* token = text_.Data();
  if (token[0] != ':') return End();
  // White space inside the digits shows up as a non-hexadecimal character, so a token too
  // short for its length fails below.
  if (visible < 3 || !DecodePair(token + 1, bytes_[kLengthByte])) return Invalid();
  const uint8_t n = bytes_[kLengthByte];
  if (n == 0) return End();
  const std::size_t recordBytes = kRecordOverhead + n;
  const std::size_t chars = 1 + 2 * recordBytes;
  if (visible < chars) return Invalid();
  unsigned sum = 0;
  for (std::size_t i = 0; i < recordBytes; ++i) {
    if (!DecodePair(token + 1 + 2 * i, bytes_[i])) return Invalid();
    sum += bytes_[i];
  }
  // Exactly one record per token: characters past the checksum would mean two records run
  // together, and dropping the second one silently would leave a hole in the image. This
  // also refuses every token over kMaxHexTokenLength.
  if (visible > chars && !IsSpace(token[chars])) return Invalid();
  text_.Advance(chars);
  if ((sum & 0xFF) != 0) return Invalid();

  HexStep step;
  step.kind = HexStepKind::kRecord;
  step.type = bytes_[kTypeByte];
  step.length = n;
  step.data = bytes_ + kDataOffset;
  const uint64_t field = uint64_t(bytes_[kAddressHigh]) << 8 | bytes_[kAddressLow];
  const uint64_t value = uint64_t(step.data[0]) << 8 | (n > 1 ? step.data[1] : 0);
  switch (step.type) {
    case type::kEndOfFile:
      return End();
    case type::kSegmentAddress:
      // A segment is a paragraph number: the base is the segment times 16.
      if (n < 2) return Invalid();
      base_ = value << 4;
      step.linear = base_;
      return step;
    case type::kLinearAddress:
      if (n < 2) return Invalid();
      base_ = value << 16;
      step.linear = base_;
      return step;
    case type::kData:
    case type::kData32:
    case type::kStartSegment:
    case type::kStartLinear:
    case type::kAccepted22:
      step.linear = base_ + field;
      return step;
    default:
      return Invalid();
  }
}

HexCheck CheckHexText(TextSource& source, std::size_t chunk) {
  HexRecordReader reader(source, chunk);
  HexCheck check;
  for (;;) {
    const HexStep step = reader.Next();
    if (step.kind == HexStepKind::kEnd) {
      check.result = HexCheckResult::kValid;
      return check;
    }
    if (step.kind == HexStepKind::kInvalid) {
      check.result = HexCheckResult::kInvalid;
      return check;
    }
    // Address records take part too: they count as their own bytes at the new base.
    if (check.top <= step.linear) {
      check.top = step.linear + step.length;
      if (check.top > kMaxImageBytes) {
        check.result = HexCheckResult::kTooLarge;
        return check;
      }
    }
  }
}

std::optional<std::vector<uint8_t>> ConvertHexText(TextSource& source, uint32_t dataEndAddress,
                                                   std::size_t chunk) {
  const uint64_t size = uint64_t(dataEndAddress) + 1;
  if (size > kMaxImageBytes) return std::nullopt;
  std::vector<uint8_t> image(size, kBlankByte);
  HexRecordReader reader(source, chunk);
  for (;;) {
    const HexStep step = reader.Next();
    if (step.kind == HexStepKind::kEnd) return image;
    if (step.kind == HexStepKind::kInvalid) return std::nullopt;
    if (step.type != type::kData && step.type != type::kData32) continue;
    const uint64_t reach = step.linear + step.length;
    if (reach > kMaxImageBytes) return std::nullopt;
    if (reach > image.size()) image.resize(reach, kBlankByte);
    std::memcpy(image.data() + step.linear, step.data, step.length);
  }
}

}  // namespace ordevan
