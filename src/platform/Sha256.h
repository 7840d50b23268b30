#pragma once
// SHA-256 from the system's own library: nettle on POSIX, BCrypt on Windows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ordevan::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const uint8_t* bytes, std::size_t count);
  // The digest of everything given; the object is spent afterwards. False when the system's
  // library failed on the way (Windows only).
  bool Finish(std::array<uint8_t, 32>& digest);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A digest as 64 lower-case hexadecimal digits.
inline std::string Sha256Text(const std::array<uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace ordevan::platform
