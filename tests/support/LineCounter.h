#pragma once
// Counts what a port's line carried, so a test can tell a silent peer from one whose reply is
// still in flight, and wait until the unit has taken in everything the console wrote.
#include <atomic>
#include <cstdint>

#include "link/CCommPort.h"

namespace ordevan::testing {

class LineCounter final : public LineObserver {
 public:
  void OnOpened() override {
    queuedAtOpen_.store(queued_.load());
    written_.store(0);
  }
  void OnBatchBegin() override { busy_.store(true); }
  void OnBatchQueued(int count) override { queued_.fetch_add(uint64_t(count)); }
  void OnBatchEnd() override { busy_.store(false); }
  void OnWritten(int count) override { written_.fetch_add(uint64_t(count)); }

  // Bytes the watch thread put into the ring, in all and since the last Open.
  uint64_t BytesQueued() const { return queued_.load(); }
  uint64_t BytesQueuedSinceOpen() const { return queued_.load() - queuedAtOpen_.load(); }
  // Bytes the line took since the last Open.
  uint64_t BytesWritten() const { return written_.load(); }
  // What the peer sent is all in the ring: nothing waits in the driver and the watch thread
  // holds no batch that is not in the ring yet.
  bool Settled(const CCommPort& port) const { return !port.InputPending() && !busy_.load(); }

 private:
  std::atomic<uint64_t> queued_{0};
  std::atomic<uint64_t> queuedAtOpen_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> busy_{false};
};

}  // namespace ordevan::testing
