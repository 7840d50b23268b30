#pragma once
// Which addresses earlier records gave data for, so that a record over them can be refused.
// Records mostly come in rising order, and for them a short list of runs answers; a record
// below the end of what was given, or more runs than the list keeps, turn it into one bit per
// address below the bound, in memory taken only where data lies (an eighth of the image at
// most).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ordevan {

class Coverage {
 public:
  explicit Coverage(uint64_t bound) : bound_(bound) {}
  ~Coverage();
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;

  // Takes in [at, end) (end at most the bound). False, with the lowest address given before
  // in `first`, when part of it was given already; false too when the bits could not be had
  // (Failed).
  bool Add(uint64_t at, uint64_t end, uint64_t& first);
  bool Failed() const { return failed_; }

  // How many runs the list keeps before it turns into bits.
  static constexpr std::size_t kMaxRuns = std::size_t(1) << 16;

 private:
  bool ToBits();
  bool AddBits(uint64_t at, uint64_t end, uint64_t& first);

  uint64_t bound_;
  std::vector<std::pair<uint64_t, uint64_t>> runs_;  // rising, apart: [start, end)
  uint64_t* bits_ = nullptr;
  std::size_t bitBytes_ = 0;
  bool failed_ = false;
};

}  // namespace ordevan
