#pragma once
// The console's end of the simulator's pseudo-terminal, as a raw descriptor, and a packet
// maker of the tests' own (the simulator must not be checked against the console's builder).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "unitsim/UnitSim.h"

namespace ordevan::unitsim::simtest {

using Bytes = std::vector<uint8_t>;

// Keyword as given (padding included when the test wants it wrong), payload, optional sum,
// zero filler to 64 bytes.
inline Bytes MakePacket(std::string_view keyword, const Bytes& payload = {}, bool sum = true) {
  Bytes p(keyword.begin(), keyword.end());
  if (p.size() < 10) p.resize(10, ' ');
  p.insert(p.end(), payload.begin(), payload.end());
  if (sum) {
    unsigned s = 0;
    for (uint8_t b : p) s += b;
    p.push_back(uint8_t(s >> 8));
    p.push_back(uint8_t(s));
  }
  p.resize(64, 0);
  return p;
}

inline Bytes Le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Pw(std::string_view pw) {
  Bytes b{uint8_t(pw.size())};
  b.insert(b.end(), pw.begin(), pw.end());
  return b;
}

class SimLine {
 public:
  explicit SimLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) {
      termios tio{};
      tcgetattr(fd_, &tio);
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~SimLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  bool Ok() const { return fd_ >= 0; }

  void Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += std::size_t(n);
        sent_ += uint64_t(n);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
  }

  // Up to n bytes; stops early only when the bound runs out (a broken test must not hang).
  Bytes Read(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) break;
      uint8_t buf[1024];
      const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  // Whatever is readable now, without waiting.
  Bytes ReadPending() {
    Bytes got;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return got;
      uint8_t buf[1024];
      const ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r <= 0) return got;
      got.insert(got.end(), buf, buf + r);
    }
  }

  Bytes Exchange(const Bytes& packet, std::size_t replyLength) {
    Send(packet);
    return Read(replyLength);
  }

  // The line is gone (the unit closed its side).
  bool HungUp() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 2000) > 0 && (p.revents & (POLLHUP | POLLERR));
  }

  uint64_t SentCount() const { return sent_; }

 private:
  int fd_ = -1;
  uint64_t sent_ = 0;
};

}  // namespace ordevan::unitsim::simtest
