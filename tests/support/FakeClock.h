#pragma once
// A clock whose time moves only when the code under test pauses or waits. A wait on the ring
// jumps to its deadline once the peer is known to be silent, so a silent unit costs no real
// time and its polls can be counted.
#include <atomic>
#include <functional>

#include "link/Clock.h"

namespace ordevan::testing {

class FakeClock final : public Clock {
 public:
  // `peerSilent` tells whether nothing more can arrive without time passing (for a simulator:
  // it has answered everything and the port has queued all it sent). Without one, the ring
  // only holds what the test put there.
  explicit FakeClock(std::function<bool()> peerSilent = {}) : peerSilent_(std::move(peerSilent)) {}

  TimePoint Now() override;
  void SleepMs(int ms) override;
  void WaitForData(CByteQueue& queue, TimePoint until) override;

  // Waits that ran to their deadline without data: the polls of a silent unit.
  int EmptyWaits() const { return emptyWaits_.load(); }
  int Sleeps() const { return sleeps_.load(); }
  long long ElapsedMs() const { return elapsedUs_.load() / 1000; }
  void ResetCounts();

 private:
  std::function<bool()> peerSilent_;
  std::atomic<long long> elapsedUs_{0};
  std::atomic<int> emptyWaits_{0};
  std::atomic<int> sleeps_{0};
};

}  // namespace ordevan::testing
