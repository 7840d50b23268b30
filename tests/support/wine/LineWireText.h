#pragma once
// Bytes as the Windows test side and the native line helper spell them to each other: two
// lower-case hex digits a byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ordevan::testing::line_wire {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(uint8_t(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

}  // namespace ordevan::testing::line_wire
