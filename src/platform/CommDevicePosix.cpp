// The port on a POSIX terminal device: raw termios, flock and TIOCEXCL for "not shared", and
// poll on the line and on a pipe that Close writes to.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/CommDevice.h"

namespace ordevan::platform {
namespace {

bool BaudToSpeed(uint32_t baud, speed_t& speed) {
  struct Rate {
    uint32_t baud;
    speed_t speed;
  };
  static constexpr Rate kRates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},
                                    {9600, B9600},     {19200, B19200},   {38400, B38400},
                                    {57600, B57600},   {115200, B115200}, {230400, B230400},
                                    {460800, B460800}, {921600, B921600}};
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      speed = r.speed;
      return true;
    }
  }
  return false;
}

bool ApplyLineSettings(int fd, const LineSettings& line) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  speed_t speed;
  if (!BaudToSpeed(line.baudRate, speed)) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CSIZE;
  switch (line.byteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return false;
  }
  if (line.stopBits == LineSettings::kTwoStopBits) {
    tio.c_cflag |= CSTOPB;
  } else {
    tio.c_cflag &= ~CSTOPB;
  }
  tio.c_cflag &= ~(PARENB | PARODD);
  if (line.parity == LineSettings::kOddParity) {
    tio.c_cflag |= PARENB | PARODD;
  } else if (line.parity == LineSettings::kEvenParity) {
    tio.c_cflag |= PARENB;
  }
  // Reads return at once with whatever has arrived, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

class PosixDevice final : public CommDevice {
 public:
  ~PosixDevice() override { Close(); }

  OpenResult Open(const std::string& name) override {
    if (!OpenWakePipe()) return OpenResult::kFailed;
    fd_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      // A terminal another program holds in exclusive mode says EBUSY.
      const OpenResult why = (errno == EACCES || errno == EPERM) ? OpenResult::kDenied
                             : errno == EBUSY                    ? OpenResult::kBusy
                                                                 : OpenResult::kFailed;
      Release();
      return why;
    }
    // Our own controlling terminal is the operator's screen and keyboard, never a unit: a
    // command packet must not land there, nor a purge eat what the operator typed ahead.
    if (!isatty(fd_) || tcgetsid(fd_) >= 0) {
      Release();
      return OpenResult::kFailed;
    }
    // Not shared: a second program (or a second console) must not talk to the same unit.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 || ioctl(fd_, TIOCEXCL) != 0) {
      const bool held = errno == EWOULDBLOCK;  // only the lock reports this: another holder
      Release();
      return held ? OpenResult::kBusy : OpenResult::kFailed;
    }
    exclusive_ = true;
    // The port is left as it was found: a wrong device in the scan list (or anything else
    // the operator named) gets its line settings back at Close.
    lineSaved_ = tcgetattr(fd_, &savedLine_) == 0;
    return OpenResult::kOpen;
  }

  bool Configure(const LineSettings& line) override { return ApplyLineSettings(fd_, line); }

  void Purge(PurgeScope scope) override {
    if (fd_ >= 0) tcflush(fd_, scope == PurgeScope::kBoth ? TCIOFLUSH : TCIFLUSH);
  }

  void Close() override {
    if (fd_ >= 0 && lineSaved_) tcsetattr(fd_, TCSANOW, &savedLine_);
    lineSaved_ = false;
    // Exclusive mode outlives our descriptor while anyone else holds the device open.
    if (fd_ >= 0 && exclusive_) ioctl(fd_, TIOCNXCL);
    exclusive_ = false;
    Release();
  }

  bool IsOpen() const override { return fd_ >= 0; }

  Arrival WaitForInput() override {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return errno == EINTR ? Arrival::kNone : Arrival::kFailed;
    if (fds[1].revents) return Arrival::kNone;
    const bool gone = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (fds[0].revents & POLLIN) return gone ? Arrival::kInputThenGone : Arrival::kInput;
    return gone ? Arrival::kGone : Arrival::kNone;
  }

  void Wake() override {
    // Never read back: the pipe stays readable, so every later wait ends too.
    if (wakeWrite_ < 0) return;
    const char one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &one, 1);
  }

  int ReadSome(uint8_t* buffer, int maxCount) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size_t(maxCount));
      if (n > 0) return int(n);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EAGAIN) return 0;
      return -1;  // the line is gone
    }
  }

  int WriteSome(const uint8_t* bytes, int count, int waitMs) override {
    for (;;) {
      const ssize_t n = ::write(fd_, bytes, size_t(count));
      if (n > 0) return int(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        int ready;
        // A signal the program handles must not cut a packet short.
        do ready = ::poll(&p, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        if (ready == 0) return 0;
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP))) return -1;
        continue;
      }
      return -1;  // EIO after a hang-up, or another error
    }
  }

  bool DrainOutput(int waitMs) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int pending = 0;
    while (fd_ >= 0 && ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  bool InputWaiting() override {
    // poll, unlike FIONREAD, first pushes what the pseudo-terminal still holds in its pending
    // buffer into the readable queue, so no byte in flight is missed.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

 private:
  // Both ends kept from children and never blocking: a full pipe is as awake as any.
  bool OpenWakePipe() {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    wakeFd_ = ends[0];
    wakeWrite_ = ends[1];
    for (const int end : ends) {
      if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0 ||
          ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK) != 0) {
        Release();
        return false;
      }
    }
    return true;
  }

  void Release() {
    for (int* fd : {&fd_, &wakeFd_, &wakeWrite_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  int fd_ = -1;
  int wakeFd_ = -1;  // the wake pipe's read end, which the watch thread polls
  int wakeWrite_ = -1;
  bool exclusive_ = false;
  termios savedLine_{};  // the port's settings as Open found them
  bool lineSaved_ = false;
};

}  // namespace

std::unique_ptr<CommDevice> NewCommDevice() { return std::make_unique<PosixDevice>(); }

}  // namespace ordevan::platform
