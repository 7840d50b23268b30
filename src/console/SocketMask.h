#pragma once
// A set of the unit's eight sockets, held as the unit's failure mask holds them: bit n - 1 for
// socket n. The one place those bits are read: the socket boxes, the window's verdict, the
// records and the yield all ask it, and the words of each come from what it answers.
#include <cstdint>

namespace ordevan {

inline constexpr int kSocketCount = 8;

class SocketMask {
 public:
  constexpr SocketMask() = default;
  // The unit's RESULT byte: a set bit is a socket that failed.
  static constexpr SocketMask FromBits(uint8_t bits) { return SocketMask(bits); }
  static constexpr SocketMask All() { return SocketMask(0xFF); }

  // Socket 1 to 8; any other is in no set.
  constexpr bool Has(int socket) const {
    return socket >= 1 && socket <= kSocketCount && ((bits_ >> (socket - 1)) & 1) != 0;
  }
  constexpr SocketMask With(int socket) const {
    if (socket < 1 || socket > kSocketCount) return *this;
    return SocketMask(uint8_t(bits_ | (1u << (socket - 1))));
  }
  // The sockets of either.
  constexpr SocketMask operator|(SocketMask other) const {
    return SocketMask(uint8_t(bits_ | other.bits_));
  }
  // The sockets of this set that are not in the other.
  constexpr SocketMask Without(SocketMask other) const {
    return SocketMask(uint8_t(bits_ & ~other.bits_));
  }
  constexpr int Count() const {
    int n = 0;
    for (int socket = 1; socket <= kSocketCount; ++socket) n += Has(socket) ? 1 : 0;
    return n;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const SocketMask&) const = default;

 private:
  constexpr explicit SocketMask(uint8_t bits) : bits_(bits) {}
  uint8_t bits_ = 0;
};

}  // namespace ordevan
