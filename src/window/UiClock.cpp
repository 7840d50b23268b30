#include "window/UiClock.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <thread>

#include "link/CByteQueue.h"

namespace ordevan::ui {

UiClock::UiClock(std::function<void()> pump) : pump_(std::move(pump)) {}

Clock::TimePoint UiClock::Now() { return std::chrono::steady_clock::now() + offset_; }

void UiClock::PumpIfDue() {
  if (!pump_) return;
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  const TimePoint now = Now();
  if (now - lastPump_ < kPumpInterval) return;
  lastPump_ = now;
  ++pumps_;
  pump_();
}

void UiClock::SleepMs(int ms) {
  if (ms <= 0) return;
  const TimePoint until = Now() + std::chrono::milliseconds(ms);
  for (;;) {
    PumpIfDue();
    const TimePoint now = Now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::TimePoint::duration>(until - now, kSlice));
  }
}

void UiClock::WaitForData(CByteQueue& queue, TimePoint until) {
  // Bytes already there go back at once: block transfers must not pay for the repaint.
  for (;;) {
    if (queue.Count() > 0) return;
    PumpIfDue();
    const TimePoint now = Now();
    if (queue.Count() > 0 || now >= until) return;
    // The queue waits by the system's clock, whatever Now() has been moved by.
    const auto slice = std::min<Clock::TimePoint::duration>(until - now, kSlice);
    queue.WaitForArrival(std::chrono::steady_clock::now() + slice);
  }
}

}  // namespace ordevan::ui
