/*
 * Converts hexadecimal text to bytes and 32-bit addresses, and formats addresses and checksums
 * back as fixed-width upper-case digits. An address is padded, converted pair by pair and then
 * joined from its four bytes, so bad digits are caught in one place.
 */
#include "imagefiles/HexText.h"

#include <cstdio>

namespace ordevan {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HexTextToBytes(std::string_view text, std::size_t count, std::span<uint8_t> out) {
  if (count % 2 != 0 || count > text.size() || count / 2 > out.size()) return false;
  for (std::size_t i = 0; i < count; i += 2) {
    const int hi = HexDigitValue(text[i]);
    const int lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "3F" gives hi 3 and lo 15, and 3 << 4 | 15 is 0x3F.
    out[i / 2] = uint8_t(hi << 4 | lo);
  }
  return true;
}

std::optional<uint32_t> AddressTextToNumber(std::string_view text) {
  constexpr std::size_t kDigits = 8;
  if (text.size() > kDigits) return std::nullopt;
  // The length check above keeps this subtraction from wrapping. "1A0" becomes "000001A0", the
  // bytes 00 00 01 A0 and the number 0x1A0.
  std::string padded(kDigits - text.size(), '0');
  padded += text;
  uint8_t bytes[4];
  if (!HexTextToBytes(padded, kDigits, bytes)) return std::nullopt;
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

std::string AddressToText(uint32_t address) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", unsigned(address));
  return text;
}

std::string ChecksumToText(uint16_t checksum) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", unsigned(checksum));
  return text;
}


}  // namespace ordevan
