// The activity pane's words while an operation runs, and the estimate of a transfer's time.
#include <gtest/gtest.h>

#include "window/BusyText.h"

namespace ordevan::ui {
namespace {

using namespace std::chrono_literals;
using Clock = TransferTimer::Clock;

// The expected remainder is the projected total less the time gone. 25 of 100 in 4 s projects 16
// s: 12 s remain at 4 s, and 10 s at 6 s with no newer update. 99 of 100 in 4 s projects about 4
// s, so at 9 s the answer is held at 0.
TEST(BusyText, TheEstimateFollowsTheRateSoFarOnceItHasSettled) {
  const struct {
    const char* name;
    std::chrono::milliseconds updateAt;  // when `done` was reported
    // A total of 0 means the units are unknown, and percent takes over: 50 % in 3 s leaves 3 s.
    uint64_t done, total;
    int percent;
    std::chrono::milliseconds now;
    std::optional<int> remaining;  // seconds
    int elapsed;
  } cases[] = {
      {"nothing done yet", 2000ms, 0, 100, 0, 2000ms, std::nullopt, 2},
      {"too early to tell", 500ms, 10, 100, 10, 500ms, std::nullopt, 0},
      {"a quarter in four seconds", 4000ms, 25, 100, 25, 4000ms, 12, 4},
      {"time since the last update counts as done", 4000ms, 25, 100, 25, 6000ms, 10, 6},
      {"never below zero", 4000ms, 99, 100, 99, 9000ms, 0, 9},
      {"percent when the units are unknown", 3000ms, 0, 0, 50, 3000ms, 3, 3},
      {"all done", 5000ms, 512, 512, 100, 5000ms, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixed start with offsets added to it, so the test neither sleeps nor depends on the real
    // clock.
    const Clock::time_point start{};
    TransferTimer timer;
    timer.Begin(start);
    timer.Update(c.done, c.total, c.percent, start + c.updateAt);
    EXPECT_EQ(timer.Elapsed(start + c.now).count(), c.elapsed);
    const auto remaining = timer.Remaining(start + c.now);
    // Must stop on a mismatch, because the next line dereferences both values.
    ASSERT_EQ(remaining.has_value(), c.remaining.has_value());
    if (remaining) EXPECT_EQ(remaining->count(), *c.remaining);
  }
}

// Hours appear only when needed: 3725 s is 1:02:05, while 70 s is 1:10. A time that is not given
// drops out of the sentence along with its words.
TEST(BusyText, TheLineNamesTheOperationItsTimeAndWhetherItCanBeStopped) {
  const struct {
    BusyLine line;
    const char* text;
  } cases[] = {
      {{"Program"}, "Program runs; it cannot be interrupted"},
      {{"Download", true, false, 12s, 30s}, "Download runs, 0:12 gone, about 0:30 to go"},
      {{"Read Buffer", true, false, 3s, std::nullopt}, "Read Buffer runs, 0:03 gone"},
      {{"Download", true, true, 70s, std::nullopt},
       "Download stops at the next safe point, 1:10 gone"},
      {{"F/W Upgrade", false, false, 3725s, 61s},
       "F/W Upgrade runs, 1:02:05 gone, about 1:01 to go; it cannot be interrupted"},
      {{"Verify", false, false, std::nullopt, std::nullopt, true},
       "Verify runs; it cannot be interrupted; the window stays open until it has ended"},
  };
  for (const auto& c : cases) EXPECT_EQ(BusyLineText(c.line), c.text);
}

}  // namespace
}  // namespace ordevan::ui
