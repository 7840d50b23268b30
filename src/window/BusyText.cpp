/*
 * Estimates how long a transfer still needs and words the status line of a running operation.
 * Begin and Update feed the timer; Elapsed and Remaining read it, and their results reach
 * BusyLineText through a BusyLine.
 */
#include "window/BusyText.h"

#include <algorithm>
#include <cstdio>

namespace ordevan::ui {

void TransferTimer::Begin(Clock::time_point now) {
  start_ = now;
  lastUpdate_ = now;
  done_ = 0;
  total_ = 0;
}

void TransferTimer::Update(uint64_t done, uint64_t total, int percent, Clock::time_point now) {
  // Without a total the percentage stands in: 40 percent becomes 40 of 100 units.
  if (total == 0) {
    done = uint64_t(std::clamp(percent, 0, 100));
    total = 100;
  }
  // Keeps total_ - done_ in Remaining from wrapping below zero, as both are unsigned.
  done_ = std::min(done, total);
  total_ = total;
  lastUpdate_ = now;
}

std::chrono::seconds TransferTimer::Elapsed(Clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::max(now, start_) - start_);
}

std::optional<std::chrono::seconds> TransferTimer::Remaining(Clock::time_point now) const {
  const auto spent = lastUpdate_ - start_;
  // A done_ of zero would also make the division below impossible.
  if (done_ == 0 || total_ == 0 || spent < kSettle) return std::nullopt;
  // The rate up to the last update, and what has passed since then counts as done already.
  const double perUnit = std::chrono::duration<double>(spent).count() / double(done_);
  const double since =
      std::chrono::duration<double>(std::max(now, lastUpdate_) - lastUpdate_).count();
  // With 25 of 100 units done in 10 s, a unit takes 0.4 s and the other 75 take 30 s; 4 s after
  // that update, 26 s are left.
  const double left = perUnit * double(total_ - done_) - since;
  // Adding 0.5 rounds to the nearest second, and an overdue transfer shows 0 rather than a
  // negative time.
  return std::chrono::seconds(int64_t(std::max(0.0, left) + 0.5));
}

// 3723 s gives "1:02:03" and 750 s gives "12:30"; a negative duration gives "0:00".
std::string DurationText(std::chrono::seconds duration) {
  const int64_t total = std::max<int64_t>(0, duration.count());
  const int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds));
  }
  return text;
}

std::string BusyLineText(const BusyLine& line) {
  std::string text = line.operation + (line.stopping ? " stops at the next safe point" : " runs");
  if (line.elapsed) {
    text += ", " + DurationText(*line.elapsed) + " gone";
    // The estimate appears only beside an elapsed time; on its own it is dropped.
    if (line.remaining) text += ", about " + DurationText(*line.remaining) + " to go";
  }
  if (!line.interruptible) text += "; it cannot be interrupted";
  if (line.closeRefused) text += "; the window stays open until it has ended";
  if (line.cycleKeyRefused) text += "; the cycle key was refused, nothing is queued";
  return text;
}

}  // namespace ordevan::ui
