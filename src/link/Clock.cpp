/*
 * Serves the time calls of the core from the steady clock, thread sleep and the queue's own
 * arrival wait, through one shared instance built on first use.
 */
#include "link/Clock.h"

#include <thread>

#include "link/CByteQueue.h"

namespace ordevan {

Clock::TimePoint SystemClock::Now() { return std::chrono::steady_clock::now(); }

void SystemClock::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::WaitForData(CByteQueue& queue, TimePoint until) { queue.WaitForArrival(until); }

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace ordevan
