#pragma once
// A station's cycle numbers, kept in its program directory so they go on across restarts: a
// number is taken (and on the disk) before its cycle sends anything, so a crash may skip a
// number but never gives one twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

inline constexpr std::string_view kCycleCounterFileName = "StationCycles.json";

class CycleCounter {
 public:
  explicit CycleCounter(std::string programDirectory);

  // The number of the last cycle taken; 0 before the first. A missing file counts as 0; a
  // damaged one is an error (the numbers would start again).
  std::optional<uint64_t> Last(std::string& error) const;
  // Takes the next number and keeps it; nothing with `error` set when it cannot be kept.
  std::optional<uint64_t> Next(std::string& error);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ordevan
