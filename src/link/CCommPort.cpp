#include "link/CCommPort.h"

#include <algorithm>

#include "platform/CommDevice.h"

namespace ordevan {

using platform::CommDevice;
using platform::LineSettings;

namespace {

// A bounded wait for room in the driver; a packet or block is never left half sent while the
// line still takes bytes.
constexpr int kWriteWaitMs = 2000;
// A last block at 115200 bit/s leaves in about 45 ms; a line that takes longer is not waited for.
constexpr int kCloseDrainMs = 250;

// Rates, byte sizes, stop bits and parities the console can ask for, with the platform codes
// of CCommPort. Anything else is refused before the port is touched.
bool SupportedLine(const LineSettings& line) {
  static constexpr uint32_t kRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                        57600, 115200, 230400, 460800, 921600};
  bool rate = false;
  for (uint32_t r : kRates) rate = rate || r == line.baudRate;
  const bool stop = line.stopBits == CCommPort::kOneStopBit ||
                    line.stopBits == CCommPort::kTwoStopBits;
  const bool parity = line.parity == CCommPort::kNoParity ||
                      line.parity == CCommPort::kOddParity ||
                      line.parity == CCommPort::kEvenParity;
  return rate && line.byteSize >= 5 && line.byteSize <= 8 && stop && parity;
}

}  // namespace

CCommPort::CCommPort(Clock& clock) : clock_(clock), device_(platform::NewCommDevice()) {}

CCommPort::~CCommPort() { Close(); }

void CCommPort::SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  sink_ = std::move(sink);
}

void CCommPort::Message(const std::string& text) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  if (sink_) sink_(text);
}

void CCommPort::SetOverflowSink(OverflowSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  overflowSink_ = std::move(sink);
}

void CCommPort::Overflow(int droppedBytes) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  if (overflowSink_) {
    overflowSink_(LineOverflow{portName_, droppedBytes});
  } else if (sink_) {
    sink_(kBuffFullText);
  }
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
  const LineSettings line{baudRate, byteSize, stopBits, parity};
  if (!SupportedLine(line)) return false;
  portName_ = portName;
  switch (device_->Open(portName)) {
    case CommDevice::OpenResult::kOpen: break;
    case CommDevice::OpenResult::kDenied: lastOpenDenied_ = true; return false;
    case CommDevice::OpenResult::kBusy: lastOpenBusy_ = true; return false;
    case CommDevice::OpenResult::kFailed: return false;
  }
  device_->Purge(CommDevice::PurgeScope::kBoth);
  if (!device_->Configure(line)) {
    device_->Close();  // the port is left as it was found
    return false;
  }
  clock_.SleepMs(10);
  if (LineObserver* observer = observer_.load(std::memory_order_acquire)) observer->OnOpened();
  running_.store(1, std::memory_order_release);
  watchAlive_.store(true, std::memory_order_release);
  try {
    watch_ = std::thread([this] { ThreadWatchComm(this); });
  } catch (...) {
    watchAlive_.store(false, std::memory_order_release);
    Close();
    return false;
  }
  ++connection_;
  return true;
}

void CCommPort::Close() {
  running_.store(0, std::memory_order_release);
  device_->Wake();
  if (watch_.joinable()) watch_.join();
  if (device_->IsOpen()) {
    // What was written last (a stop block, often) must reach the unit: the purge discards
    // output only when the line would not take it. A pseudo-terminal reports no queue while
    // its bytes are still on their way to the other end.
    const bool drained = device_->DrainOutput(kCloseDrainMs);
    device_->Purge(drained ? CommDevice::PurgeScope::kInputOnly : CommDevice::PurgeScope::kBoth);
  }
  device_->Close();
}

int CCommPort::Write(const uint8_t* bytes, int count) {
  if (!IsRunning() || !device_->IsOpen() || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    const int n = device_->WriteSome(bytes + done, count - done, kWriteWaitMs);
    if (n <= 0) break;  // the line took nothing within the wait, or is gone
    done += n;
    if (LineObserver* observer = observer_.load(std::memory_order_acquire)) observer->OnWritten(n);
  }
  return done;
}

bool CCommPort::InputPending() const {
  return device_->IsOpen() && WatchThreadAlive() && device_->InputWaiting();
}

int CCommPort::Read(uint8_t* buffer, int maxCount) {
  if (!device_->IsOpen() || maxCount <= 0) return 0;
  return device_->ReadSome(buffer, maxCount);
}

int CCommPort::ThreadWatchComm(CCommPort* port) {
  uint8_t buffer[kReadChunk];
  int result = 1;
  bool hungUp = false;
  while (port->running_.load(std::memory_order_acquire)) {
    const CommDevice::Arrival arrival = port->device_->WaitForInput();
    if (arrival == CommDevice::Arrival::kNone) continue;  // Close woke us; the loop test ends us
    if (arrival == CommDevice::Arrival::kFailed) {
      port->Message("Error while creating ThreadWatchComm, " + port->portName_);
      result = 0;
      break;
    }
    LineObserver* observer = port->observer_.load(std::memory_order_acquire);
    if (observer) observer->OnBatchBegin();
    bool gone = arrival == CommDevice::Arrival::kGone ||
                arrival == CommDevice::Arrival::kInputThenGone;
    if (arrival != CommDevice::Arrival::kGone) {
      for (;;) {
        const int n = port->Read(buffer, kReadChunk);
        if (n < 0) {
          gone = true;
          break;
        }
        if (n == 0) break;
        if (QueueBatch(port->queue_, buffer, n)) {
          if (observer) observer->OnBatchQueued(n);
          port->queue_.NotifyArrival();
        } else {
          port->Overflow(n);
        }
      }
    }
    if (observer) observer->OnBatchEnd();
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
