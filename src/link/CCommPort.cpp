#include "link/CCommPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace ordevan {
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

bool ApplyLineSettings(int fd, uint32_t baud, uint8_t byteSize, uint8_t stopBits, uint8_t parity) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  speed_t speed;
  if (!BaudToSpeed(baud, speed)) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CSIZE;
  switch (byteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return false;
  }
  if (stopBits == CCommPort::kTwoStopBits) {
    tio.c_cflag |= CSTOPB;
  } else if (stopBits == CCommPort::kOneStopBit) {
    tio.c_cflag &= ~CSTOPB;
  } else {
    return false;
  }
  tio.c_cflag &= ~(PARENB | PARODD);
  if (parity == CCommPort::kOddParity) {
    tio.c_cflag |= PARENB | PARODD;
  } else if (parity == CCommPort::kEvenParity) {
    tio.c_cflag |= PARENB;
  } else if (parity != CCommPort::kNoParity) {
    return false;
  }
  // Reads return at once with whatever has arrived, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

CCommPort::CCommPort(Clock& clock) : clock_(clock) {}

CCommPort::~CCommPort() { Close(); }

void CCommPort::SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  sink_ = std::move(sink);
}

void CCommPort::Message(const std::string& text) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  if (sink_) sink_(text);
}

void CCommPort::SetHangUpSink(HangUpSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  hangUpSink_ = std::move(sink);
}

bool CCommPort::Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize,
                     uint8_t stopBits, uint8_t parity) {
  lastOpenDenied_ = false;
  lastOpenBusy_ = false;
  if (IsRunning()) return false;  // the one port is in use; it cannot be opened twice
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  portName_ = portName;
  fd_ = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    lastOpenDenied_ = (errno == EACCES || errno == EPERM);
    // A terminal another program holds in exclusive mode.
    lastOpenBusy_ = errno == EBUSY;
    ReleaseHandles();
    return false;
  }
  // Our own controlling terminal is the operator's screen and keyboard, never a unit: a
  // command packet must not land there, nor a purge eat what the operator typed ahead.
  if (!isatty(fd_) || tcgetsid(fd_) >= 0) {
    ReleaseHandles();
    return false;
  }
  // Not shared: a second program (or a second console) must not talk to the same unit.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0 || ioctl(fd_, TIOCEXCL) != 0) {
    lastOpenBusy_ = errno == EWOULDBLOCK;  // only the lock reports this: another holder
    ReleaseHandles();
    return false;
  }
  // The port is left as it was found: a wrong device in the scan list (or anything else
  // the operator named) gets its line settings back at Close.
  lineSaved_ = tcgetattr(fd_, &savedLine_) == 0;
  tcflush(fd_, TCIOFLUSH);
  if (!ApplyLineSettings(fd_, baudRate, byteSize, stopBits, parity)) {
    RestoreLineSettings();
    ioctl(fd_, TIOCNXCL);
    ReleaseHandles();
    return false;
  }
  clock_.SleepMs(10);
  bytesWritten_.store(0, std::memory_order_release);
  queuedAtOpen_ = bytesQueued_.load(std::memory_order_acquire);
  running_.store(1, std::memory_order_release);
  watchAlive_.store(true, std::memory_order_release);
  try {
    watch_ = std::thread([this] { ThreadWatchComm(this); });
  } catch (...) {
    watchAlive_.store(false, std::memory_order_release);
    Close();
    return false;
  }
  return true;
}

void CCommPort::Close() {
  running_.store(0, std::memory_order_release);
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
  if (watch_.joinable()) watch_.join();
  if (fd_ >= 0) {
    tcflush(fd_, TCIOFLUSH);
    RestoreLineSettings();
    // Exclusive mode outlives our descriptor while anyone else holds the device open.
    ioctl(fd_, TIOCNXCL);
  }
  ReleaseHandles();
}

void CCommPort::RestoreLineSettings() {
  if (fd_ >= 0 && lineSaved_) tcsetattr(fd_, TCSANOW, &savedLine_);
  lineSaved_ = false;
}

void CCommPort::ReleaseHandles() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  fd_ = -1;
  wakeFd_ = -1;
}

int CCommPort::Write(const uint8_t* bytes, int count) {
  if (!IsRunning() || fd_ < 0 || count <= 0) return 0;
  // A bounded wait for room in the driver; a packet or block is never left half sent while
  // the line still takes bytes.
  constexpr int kWriteWaitMs = 2000;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, bytes + done, size_t(count - done));
    if (n > 0) {
      done += int(n);
      bytesWritten_.fetch_add(uint64_t(n), std::memory_order_acq_rel);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      int ready;
      // A signal the program handles must not cut a packet short.
      do ready = ::poll(&p, 1, kWriteWaitMs);
      while (ready < 0 && errno == EINTR);
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) break;
      continue;
    }
    break;  // EIO after a hang-up, or another error
  }
  return done;
}

bool CCommPort::InputSettled() const {
  if (fd_ < 0 || !WatchThreadAlive()) return true;
  // poll, unlike FIONREAD, first pushes what the pseudo-terminal still holds in its pending
  // buffer into the readable queue, so no byte in flight is missed.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return false;
  return !watchBusy_.load(std::memory_order_acquire);
}

int CCommPort::Read(uint8_t* buffer, int maxCount) {
  if (fd_ < 0 || maxCount <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size_t(maxCount));
    if (n > 0) return int(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) return 0;
    return -1;  // the line is gone
  }
}

int CCommPort::ThreadWatchComm(CCommPort* port) {
  uint8_t buffer[kReadChunk];
  int result = 1;
  bool hungUp = false;
  while (port->running_.load(std::memory_order_acquire)) {
    pollfd fds[2] = {{port->fd_, POLLIN, 0}, {port->wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      port->Message("Error while creating ThreadWatchComm, " + port->portName_);
      result = 0;
      break;
    }
    if (fds[1].revents) continue;  // Close woke us; the loop test ends the thread
    port->watchBusy_.store(true, std::memory_order_release);
    bool gone = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int n = port->Read(buffer, kReadChunk);
        if (n < 0) {
          gone = true;
          break;
        }
        if (n == 0) break;
        if (QueueBatch(port->queue_, buffer, n)) {
          port->bytesQueued_.fetch_add(uint64_t(n), std::memory_order_acq_rel);
          port->queue_.NotifyArrival();
        } else {
          port->Message("buff full");
        }
      }
    }
    port->watchBusy_.store(false, std::memory_order_release);
    // An unplugged cable: end the thread instead of spinning on the hang-up.
    if (gone) {
      hungUp = true;
      break;
    }
  }
  port->watchAlive_.store(false, std::memory_order_release);
  if (hungUp) {
    std::lock_guard<std::mutex> lock(port->sinkMutex_);
    if (port->hangUpSink_) port->hangUpSink_();
  }
  return result;
}

bool QueueBatch(CByteQueue& queue, const uint8_t* bytes, int n) {
  if (n >= CByteQueue::kSize - queue.Count()) return false;
  for (int i = 0; i < n; ++i) queue.Put(bytes[i]);
  return true;
}

namespace {

// Takes what the ring holds now: up to `limit` bytes into the destination, the rest of this
// poll discarded when `discardBeyond` is set.
int TakeBytes(CByteQueue& q, uint8_t* dst, int room, int limit, bool discardBeyond) {
  int available = q.Count();
  int taken = 0;
  uint8_t b;
  while (available > 0 && taken < limit && taken < room && q.Get(b)) {
    dst[taken++] = b;
    --available;
  }
  if (discardBeyond) {
    while (available-- > 0 && q.Get(b)) {
    }
  }
  return taken;
}

int WaitReplyImpl(CCommPort& port, uint8_t* dst, int capacity, int count, int tries,
                  bool bounded) {
  CByteQueue& q = port.Queue();
  Clock& clock = port.GetClock();
  int moved = 0;
  Clock::TimePoint stepEnd = clock.Now();
  for (int poll = 0; poll < tries; ++poll) {
    stepEnd += std::chrono::milliseconds(10);
    for (;;) {
      const int limit = bounded ? count - moved : capacity - moved;
      moved += TakeBytes(q, dst + moved, capacity - moved, limit, !bounded);
      if (moved >= count) return moved;
      // Wake as soon as bytes arrive, but the budget stays one poll per 10 ms step.
      clock.WaitForData(q, stepEnd);
      if (q.Count() == 0 || clock.Now() >= stepEnd) break;
    }
  }
  return moved;
}

}  // namespace

int WaitReply(CCommPort& port, uint8_t* destination, int capacity, int count, int tries) {
  return WaitReplyImpl(port, destination, capacity, count, tries, false);
}

int WaitReplyBounded(CCommPort& port, uint8_t* destination, int capacity, int count, int tries) {
  return WaitReplyImpl(port, destination, capacity, std::min(count, capacity), tries, true);
}

void Drain(CCommPort& port, int count) {
  uint8_t scratch[256];
  WaitReply(port, scratch, int(sizeof scratch), std::min(count, int(sizeof scratch)), 1);
}

}  // namespace ordevan
