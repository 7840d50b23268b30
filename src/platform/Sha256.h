#pragma once
// SHA-256 from the system's own library: nettle on POSIX, BCrypt on Windows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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

}  // namespace ordevan::platform
