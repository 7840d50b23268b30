#pragma once
// The one serial port to the unit: a raw serial line (a POSIX terminal or a Windows COM port),
// a watch thread that moves every received byte into the ring, and writes of whole packets
// and blocks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "link/CByteQueue.h"
#include "link/Clock.h"
#include "link/LineOverflow.h"
#include "platform/CommDevice.h"

namespace ordevan {

// Whoever wants to watch what the line carries (tests tell a silent peer by it). The watch
// thread calls the batch members, the writer OnWritten; none may block.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  virtual void OnOpened() {}
  // The watch thread took bytes from the driver; they reach the ring before OnBatchEnd.
  virtual void OnBatchBegin() {}
  virtual void OnBatchQueued(int count) { (void)count; }
  virtual void OnBatchEnd() {}
  virtual void OnWritten(int count) { (void)count; }
};

// One request on the wire and what came back, as the exchange functions saw it: for
// --verbose, through ExchangeObserver. The spans are valid during the call only.
struct ExchangeEvent {
  std::string_view keyword;        // the command's; empty for a transfer block or a further wait
  std::span<const uint8_t> sent;   // what was written (empty for a further wait)
  bool sentWithheld = false;       // the packet carried a secret: `sent` is empty
  std::span<const uint8_t> reply;  // the reply bytes taken
  int expected = 0;                // the reply length waited for
  bool written = true;             // false: the write failed and nothing was waited for
  bool hungUp = false;             // the line hung up before the reply was whole
  // From the write (or the wait's start) to the reply.
  std::chrono::steady_clock::duration elapsed{};
};

// Sees every exchange on the calling thread, after its reply wait; must not block or call the
// port.
class ExchangeObserver {
 public:
  virtual ~ExchangeObserver() = default;
  virtual void OnExchange(const ExchangeEvent& event) = 0;
};

class CCommPort {
 public:
  // Message boxes of the watch thread ("buff full", set-up failure) reach the operator here.
  using MessageSink = std::function<void(const std::string&)>;
  // Told once, from the watch thread, when the line hangs up (an unplugged cable).
  using HangUpSink = std::function<void()>;
  // Told from the watch thread for every batch the ring had no room for. Without one, the
  // message sink hears "buff full".
  using OverflowSink = std::function<void(const LineOverflow&)>;

  // Line settings with the platform codes the console passes.
  static constexpr uint8_t kOneStopBit = platform::LineSettings::kOneStopBit;
  static constexpr uint8_t kTwoStopBits = platform::LineSettings::kTwoStopBits;
  static constexpr uint8_t kNoParity = platform::LineSettings::kNoParity;
  static constexpr uint8_t kOddParity = platform::LineSettings::kOddParity;
  static constexpr uint8_t kEvenParity = platform::LineSettings::kEvenParity;
  static constexpr int kReadChunk = 2048;

  explicit CCommPort(Clock& clock = RealClock());
  ~CCommPort();
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  bool Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize, uint8_t stopBits,
            uint8_t parity);
  void Close();
  int Write(const uint8_t* bytes, int count);
  // Watch thread only: what the driver holds now, at most maxCount bytes, 0 when none.
  int Read(uint8_t* buffer, int maxCount);

  bool IsRunning() const { return running_.load(std::memory_order_acquire) != 0; }
  const std::string& PortName() const { return portName_; }
  CByteQueue& Queue() { return queue_; }
  Clock& GetClock() { return clock_; }
  void SetMessageSink(MessageSink sink);
  void SetHangUpSink(HangUpSink sink);
  void SetOverflowSink(OverflowSink sink);

  // Why the last Open failed with a refused permission (the port exists but may not be opened).
  bool LastOpenDeniedPermission() const { return lastOpenDenied_; }
  // Why the last Open failed with the port held by another program (or another console).
  bool LastOpenBusy() const { return lastOpenBusy_; }
  // None by default; the observer must outlive the port's use of it.
  void SetObserver(LineObserver* observer) { observer_.store(observer, std::memory_order_release); }
  // None by default; told of every request and its reply (link/Exchange.h).
  void SetExchangeObserver(ExchangeObserver* observer) { exchangeObserver_ = observer; }
  ExchangeObserver* GetExchangeObserver() const { return exchangeObserver_; }
  // Received bytes wait in the driver, not yet read by the watch thread (false when closed).
  bool InputPending() const;
  // True while the watch thread runs its loop (false after a hang-up ended it).
  bool WatchThreadAlive() const { return watchAlive_.load(std::memory_order_acquire); }
  // Open, but nothing will ever arrive: the watch thread has ended on a hang-up.
  bool HungUp() const { return IsRunning() && !WatchThreadAlive(); }
  // Counts the successful Opens: what was learned over one connection (a Download the unit
  // completed, say) holds only while this stays the same and the line has not hung up.
  uint64_t Connection() const { return connection_; }

 private:
  static int ThreadWatchComm(CCommPort* port);
  void Message(const std::string& text);
  void Overflow(int droppedBytes);

  Clock& clock_;
  CByteQueue queue_;
  std::string portName_;
  std::atomic<int> running_{0};
  std::atomic<bool> watchAlive_{false};
  std::atomic<LineObserver*> observer_{nullptr};
  ExchangeObserver* exchangeObserver_ = nullptr;  // set before the port is used, from its thread
  bool lastOpenDenied_ = false;
  bool lastOpenBusy_ = false;
  uint64_t connection_ = 0;
  std::unique_ptr<platform::CommDevice> device_;  // the system's side of the port
  std::thread watch_;
  std::mutex sinkMutex_;
  MessageSink sink_;
  HangUpSink hangUpSink_;
  OverflowSink overflowSink_;
};

// A received batch goes into the ring whole when it fits into the free slots, else not at all
// (the caller tells of the overflow).
bool QueueBatch(CByteQueue& queue, const uint8_t* bytes, int n);

// Reply waits on the port's ring: at most `tries` polls 10 ms apart, the first at once.
// Every poll takes all bytes present (WaitReply) or only up to `count` (WaitReplyBounded);
// bytes beyond the destination's size are discarded, never written past it.
int WaitReply(CCommPort& port, uint8_t* destination, int capacity, int count, int tries);
int WaitReplyBounded(CCommPort& port, uint8_t* destination, int capacity, int count, int tries);

// One immediate poll that empties the ring of stale bytes.
void Drain(CCommPort& port, int count = 64);

}  // namespace ordevan
