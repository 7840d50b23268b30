#pragma once
// The shift's own counting, from the window's socket results: each socket's insertions, passes
// and fails, its yield and a flag once it has failed kFlagAfterFails insertions in a row; the
// totals, the parts per hour and the yield after each cycle for the chart. A socket marked
// empty for the shift counts nothing: the unit still programs eight, but no part was there.
// Toolkit-free.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/Operation.h"
#include "console/SocketMask.h"
#include "link/Clock.h"

namespace ordevan::ui {

struct SocketShift {
  int insertions = 0;
  int passes = 0;
  int fails = 0;
  int failsInARow = 0;
  double Yield() const { return insertions ? 100.0 * passes / insertions : 0.0; }
};

// The shift's yield after one counted cycle, for the chart.
struct YieldPoint {
  int cycle = 0;
  double yield = 0.0;  // over every part of the shift so far, in percent
};

class ShiftCounts {
 public:
  static constexpr int kFlagAfterFails = 3;
  // Points the chart keeps: past it every other one goes, so the whole shift stays in view.
  static constexpr std::size_t kMaxPoints = 512;

  explicit ShiftCounts(Clock::TimePoint start) : start_(start) {}

  // Program and Verify with the unit's results count, as the yield statistics count them;
  // other operations, or no results, count nothing (false).
  bool Count(Operation operation, std::optional<SocketMask> failureMask, SocketMask emptySockets);
  // A cycle of the job: one insertion, counted when it gave every socket a result.
  bool CountCycle(std::optional<SocketMask> failed, SocketMask emptySockets);

  const std::array<SocketShift, 8>& Sockets() const { return sockets_; }
  bool Flagged(int socket) const {  // 1 to 8
    return sockets_[std::size_t(socket - 1)].failsInARow >= kFlagAfterFails;
  }
  int Cycles() const { return cycles_; }
  int Parts() const { return passes_ + fails_; }
  int Passes() const { return passes_; }
  int Fails() const { return fails_; }
  double Yield() const { return Parts() ? 100.0 * passes_ / Parts() : 0.0; }
  // Parts per hour since the shift began; none before a minute has passed or a part counted.
  std::optional<double> PartsPerHour(Clock::TimePoint now) const;
  const std::vector<YieldPoint>& Chart() const { return chart_; }

 private:
  Clock::TimePoint start_;
  std::array<SocketShift, 8> sockets_{};
  int cycles_ = 0;
  int passes_ = 0;
  int fails_ = 0;
  std::vector<YieldPoint> chart_;
};

}  // namespace ordevan::ui
