#include "support/FakeClock.h"

#include <thread>

#include "link/CByteQueue.h"

namespace ordevan::testing {

namespace {
const Clock::TimePoint kEpoch{};
}

Clock::TimePoint FakeClock::Now() {
  return kEpoch + std::chrono::microseconds(elapsedUs_.load());
}

void FakeClock::SleepMs(int ms) {
  ++sleeps_;
  if (ms > 0) elapsedUs_ += ms * 1000LL;
}

void FakeClock::WaitForData(CByteQueue& queue, TimePoint until) {
  // Real time is spent only while the peer may still be answering; the bound keeps a broken
  // test from hanging.
  const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queue.Count() == 0) {
    const bool silent = !peerSilent_ || peerSilent_();
    if (silent && queue.Count() > 0) return;
    if (silent || std::chrono::steady_clock::now() > realLimit) {
      const long long target =
          std::chrono::duration_cast<std::chrono::microseconds>(until - kEpoch).count();
      if (target > elapsedUs_.load()) elapsedUs_.store(target);
      ++emptyWaits_;
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void FakeClock::ResetCounts() {
  emptyWaits_ = 0;
  sleeps_ = 0;
}

}  // namespace ordevan::testing
