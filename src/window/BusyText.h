#pragma once
// What the status bar says while an operation runs: its name, for the long transfers the time
// gone and the time still to go, and whether it can be stopped. Toolkit-free, so the estimate
// and the wording are tested on their own.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ordevan::ui {

// The time a transfer has taken and, once enough of it is done to tell, the time it still
// needs at the rate so far.
class TransferTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Before the first estimate: at least this long gone and a first unit of work done.
  static constexpr std::chrono::milliseconds kSettle{1000};

  void Begin(Clock::time_point now);
  // `done` of `total` units (a total of 0 takes `percent` of 100).
  void Update(uint64_t done, uint64_t total, int percent, Clock::time_point now);

  std::chrono::seconds Elapsed(Clock::time_point now) const;
  // None until the first estimate can be made.
  std::optional<std::chrono::seconds> Remaining(Clock::time_point now) const;

 private:
  Clock::time_point start_{};
  Clock::time_point lastUpdate_{};
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

// "0:07", "12:30", "1:02:03".
std::string DurationText(std::chrono::seconds duration);

struct BusyLine {
  std::string operation;                        // "Download", "Program", ...
  bool interruptible = false;                   // Abort can stop it
  bool stopping = false;                        // Abort was pressed
  std::optional<std::chrono::seconds> elapsed;  // a long transfer's time so far
  std::optional<std::chrono::seconds> remaining;
  bool closeRefused = false;                    // the operator asked to close the window
  bool cycleKeyRefused = false;                 // the cycle key was pressed meanwhile
};

// "Download runs, 0:12 gone, about 0:30 to go"; "Program runs; it cannot be interrupted".
std::string BusyLineText(const BusyLine& line);

}  // namespace ordevan::ui
