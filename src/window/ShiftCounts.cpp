/*
 * Keeps the running figures of a shift. Count lets Program and Verify through to CountCycle, which
 * updates the sockets, the totals and the chart together, so passes and fails sum to the parts
 * counted.
 */
#include "window/ShiftCounts.h"

namespace ordevan::ui {

bool ShiftCounts::Count(Operation operation, std::optional<SocketMask> failureMask,
                        SocketMask emptySockets) {
  if (operation != Operation::kProgram && operation != Operation::kVerify) return false;
  return CountCycle(failureMask, emptySockets);
}

bool ShiftCounts::CountCycle(std::optional<SocketMask> failureMask, SocketMask emptySockets) {
  if (!failureMask) return false;
  ++cycles_;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    // An empty socket is skipped whole: its run of fails stands as it was, while the cycle still
    // counts.
    if (emptySockets.Has(socket)) continue;
    SocketShift& s = sockets_[std::size_t(socket - 1)];
    ++s.insertions;
    if (failureMask->Has(socket)) {
      ++s.fails;
      ++s.failsInARow;
      ++fails_;
    } else {
      ++s.passes;
      s.failsInARow = 0;
      ++passes_;
    }
  }
  chart_.push_back({cycles_, Yield()});
  if (chart_.size() > kMaxPoints) {
    // Every other point goes, the last always stays.
    std::vector<YieldPoint> kept;
    // At 513 points the even indexes 0 to 512 leave 257.
    kept.reserve(chart_.size() / 2 + 1);
    for (std::size_t i = 0; i < chart_.size(); i += 2) kept.push_back(chart_[i]);
    if (kept.back().cycle != chart_.back().cycle) kept.push_back(chart_.back());
    chart_ = std::move(kept);
  }
  return true;
}

std::optional<double> ShiftCounts::PartsPerHour(Clock::TimePoint now) const {
  const auto elapsed = std::chrono::duration<double>(now - start_);
  // Parts() is tested too, so a shift without parts gives nothing instead of a rate of 0.
  if (elapsed < std::chrono::minutes(1) || Parts() == 0) return std::nullopt;
  return Parts() / (elapsed.count() / 3600.0);
}

}  // namespace ordevan::ui
