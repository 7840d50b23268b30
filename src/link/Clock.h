#pragma once
// Every pause and every poll step of the core goes through a Clock, so tests can count
// polls of a silent unit instead of sleeping through them.
#include <chrono>

namespace ordevan {

class CByteQueue;

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;

  virtual TimePoint Now() = 0;
  virtual void SleepMs(int ms) = 0;
  // Returns once the queue holds a byte or `until` has come, whichever is first.
  virtual void WaitForData(CByteQueue& queue, TimePoint until) = 0;
};

// The real clock of the programs.
class SystemClock final : public Clock {
 public:
  TimePoint Now() override;
  void SleepMs(int ms) override;
  void WaitForData(CByteQueue& queue, TimePoint until) override;
};

// One process-wide real clock.
Clock& RealClock();

}  // namespace ordevan
