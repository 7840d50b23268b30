#pragma once
// The window's clock: real time, like the core's SystemClock, but its pauses and reply waits
// keep the window painting. The UI thread waits in short slices and lets the event loop run
// between them (at most once per pump interval), with the input gate dropping all input.
#include <chrono>
#include <functional>

#include "link/Clock.h"

namespace ordevan::ui {

class UiClock final : public Clock {
 public:
  static constexpr std::chrono::milliseconds kSlice{5};
  static constexpr std::chrono::milliseconds kPumpInterval{10};

  // `pump` lets the window repaint; it is only ever called on the UI thread.
  explicit UiClock(std::function<void()> pump);

  TimePoint Now() override;
  void SleepMs(int ms) override;
  void WaitForData(CByteQueue& queue, TimePoint until) override;

  long long Pumps() const { return pumps_; }
  // From now on Now() is `by` later than the system's clock: a test of a wait counted in
  // minutes (the password lockout) moves the clock instead of waiting.
  void Advance(std::chrono::steady_clock::duration by) { offset_ += by; }

 private:
  void PumpIfDue();

  std::function<void()> pump_;
  TimePoint lastPump_{};
  long long pumps_ = 0;
  std::chrono::steady_clock::duration offset_{};
};

}  // namespace ordevan::ui
