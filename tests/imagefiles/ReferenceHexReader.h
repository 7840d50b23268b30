#pragma once
// An Intel hex reader written to be obviously right rather than fast: the whole text split
// into white-space separated tokens, one pass that checks every record and finds top, then a
// second pass that builds the image, byte by byte. The one-pass reader is compared with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::testing {

struct ReferenceHexResult {
  enum class Check { kValid, kInvalid, kTooLarge } check = Check::kInvalid;
  uint64_t top = 0;
  std::optional<std::vector<uint8_t>> image;  // only when valid and every data record fit
};

namespace reference {

inline bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !Space(text[i])) ++i;
    if (i > from) tokens.push_back(text.substr(from, i - from));
  }
  return tokens;
}

struct Record {
  enum class Kind { kRecord, kEnd, kInvalid } kind = Kind::kInvalid;
  uint8_t type = 0;
  uint64_t linear = 0;
  std::vector<uint8_t> data;
};

// One token as a record, with the address base carried from record to record.
inline Record Parse(std::string_view token, uint64_t& base) {
  Record r;
  if (token[0] != ':') {
    r.kind = Record::Kind::kEnd;
    return r;
  }
  if (token.size() < 3 || Digit(token[1]) < 0 || Digit(token[2]) < 0) return r;
  const std::size_t n = std::size_t(Digit(token[1]) * 16 + Digit(token[2]));
  // A record of length 0 ends the records whatever follows its length.
  if (n == 0) {
    r.kind = Record::Kind::kEnd;
    return r;
  }
  if (token.size() != 1 + 2 * (5 + n)) return r;
  std::vector<uint8_t> bytes;
  for (std::size_t i = 1; i < token.size(); i += 2) {
    const int hi = Digit(token[i]);
    const int lo = Digit(token[i + 1]);
    if (hi < 0 || lo < 0) return r;
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  if (sum % 256 != 0) return r;
  r.type = bytes[3];
  r.data.assign(bytes.begin() + 4, bytes.begin() + 4 + long(n));
  const uint64_t field = uint64_t(bytes[1]) * 256 + bytes[2];
  const uint64_t value = uint64_t(r.data[0]) * 256 + (n > 1 ? r.data[1] : 0);
  switch (r.type) {
    case 0x01:
      r.kind = Record::Kind::kEnd;
      return r;
    case 0x02:
      if (n < 2) return r;
      base = value * 16;
      r.linear = base;
      break;
    case 0x04:
      if (n < 2) return r;
      base = value * 65536;
      r.linear = base;
      break;
    case 0x00:
    case 0x20:
    case 0x03:
    case 0x05:
    case 0x22:
      r.linear = base + field;
      break;
    default:
      return r;
  }
  r.kind = Record::Kind::kRecord;
  return r;
}

}  // namespace reference

inline ReferenceHexResult ReferenceReadHex(std::string_view text, uint64_t maxImageBytes) {
  using reference::Record;
  ReferenceHexResult result;
  const auto tokens = reference::Tokens(text);

  // The check.
  uint64_t base = 0;
  for (std::string_view token : tokens) {
    const Record r = reference::Parse(token, base);
    if (r.kind == Record::Kind::kInvalid) return result;
    if (r.kind == Record::Kind::kEnd) break;
    if (result.top <= r.linear) {
      result.top = r.linear + r.data.size();
      if (result.top > maxImageBytes) {
        result.check = ReferenceHexResult::Check::kTooLarge;
        return result;
      }
    }
  }
  result.check = ReferenceHexResult::Check::kValid;

  // The conversion, from the start again.
  std::vector<uint8_t> image(result.top, 0xFF);
  base = 0;
  for (std::string_view token : tokens) {
    const Record r = reference::Parse(token, base);
    if (r.kind != Record::Kind::kRecord) break;
    if (r.type != 0x00 && r.type != 0x20) continue;
    for (std::size_t i = 0; i < r.data.size(); ++i) {
      const uint64_t a = r.linear + i;
      if (a >= maxImageBytes) return result;
      if (a >= image.size()) image.resize(a + 1, 0xFF);
      image[a] = r.data[i];
    }
  }
  result.image = std::move(image);
  return result;
}

}  // namespace ordevan::testing
