#pragma once
// A pseudo-terminal whose master side plays the far end of a serial line (POSIX only). Used
// in the test process on POSIX, and by the native helper that serves the tests under Wine.
// Header-only, so the helper builds from it alone.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ordevan::testing {

struct PtyLineSettings {
  uint32_t baudRate = 0;
  int byteSize = 0;
  char parity = '?';
  int stopBits = 0;
  bool raw = false;
};

class PtyLine {
 public:
  PtyLine() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    // The slave stays open here too: the line keeps its settings and what was sent to it
    // while the port is closed, as a real device does.
    if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) path_ = name;
  }
  ~PtyLine() { HangUp(); }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  bool Ready() const { return master_ >= 0 && !path_.empty(); }
  const std::string& Path() const { return path_; }

  bool Send(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return master_ >= 0;
  }

  bool SendAndSettle(const std::vector<uint8_t>& bytes) {
    if (!Send(bytes)) return false;
    // The bytes travel to the slave's input queue on their own time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{slave_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) return true;
    }
    return false;
  }

  std::vector<uint8_t> Receive(std::size_t count, int waitMs) {
    std::vector<uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (master_ >= 0 && got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  std::optional<PtyLineSettings> LineNow() const {
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return std::nullopt;
    PtyLineSettings s;
    struct Rate {
      speed_t speed;
      uint32_t baud;
    };
    static constexpr Rate kRates[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                                      {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                                      {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
                                      {B460800, 460800}, {B921600, 921600}};
    for (const Rate& r : kRates) {
      if (cfgetospeed(&t) == r.speed) s.baudRate = r.baud;
    }
    switch (t.c_cflag & CSIZE) {
      case CS5: s.byteSize = 5; break;
      case CS6: s.byteSize = 6; break;
      case CS7: s.byteSize = 7; break;
      default: s.byteSize = 8; break;
    }
    s.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.raw = !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
            !(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
    return s;
  }

  bool Cook(uint32_t baudRate) {
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return false;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    const speed_t speed = baudRate == 9600 ? B9600 : baudRate == 19200 ? B19200 : B38400;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(slave_, TCSANOW, &t) == 0;
  }

  // Only the port's descriptor is left, as on a real unplugged device.
  void HangUp() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = -1;
    slave_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace ordevan::testing
