/*
 * Keeps the set of addresses given so far and refuses a range that meets one of them. Add works on
 * the list of runs while ranges rise; once that no longer answers, ToBits copies the runs into a
 * bitmap and AddBits takes over for good. Both ways report the lowest address that clashes.
 */
#include "imagefiles/Coverage.h"

#include <algorithm>
#include <bit>

#include "platform/ImageMemory.h"

namespace ordevan {

namespace {

// The bits of word `w` that lie in [at, end).
uint64_t WordMask(uint64_t w, uint64_t at, uint64_t end) {
  const uint64_t lo = std::max(at, w * 64), hi = std::min(end, w * 64 + 64);
  const unsigned from = unsigned(lo - w * 64), count = unsigned(hi - lo);
  // A shift by 64 is undefined, so a full word gets its mask directly. For [70, 75), word 1 has
  // from 6 and count 5: 0x1F << 6 is 0x7C0.
  return (count == 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1)) << from;
}

}  // namespace

Coverage::~Coverage() {
  platform::ReleaseImageMemory(reinterpret_cast<uint8_t*>(bits_), bitBytes_);
}

bool Coverage::Add(uint64_t at, uint64_t end, uint64_t& first) {
  if (at >= end) return true;
  if (bits_ != nullptr) return AddBits(at, end, first);
  if (runs_.empty() || at >= runs_.back().second) {
    if (!runs_.empty() && at == runs_.back().second) {
      runs_.back().second = end;
      return true;
    }
    if (runs_.size() < kMaxRuns) {
      runs_.emplace_back(at, end);
      return true;
    }
  } else {
    // The first run that ends past `at` is the only one that may meet [at, end) first.
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), at,
                                      [](uint64_t a, const auto& r) { return a < r.second; });
    if (run != runs_.end() && run->first < end) {
      first = std::max(at, run->first);
      return false;
    }
  }
  if (!ToBits()) return false;
  return AddBits(at, end, first);
}

bool Coverage::ToBits() {
  bitBytes_ = std::size_t((bound_ + 63) / 64 * 8);
  bits_ = reinterpret_cast<uint64_t*>(platform::ReserveImageMemory(bitBytes_));
  if (bits_ == nullptr) {
    bitBytes_ = 0;
    failed_ = true;
    return false;
  }
  uint64_t unused = 0;
  for (const auto& [start, stop] : runs_) AddBits(start, stop, unused);
  runs_.clear();
  runs_.shrink_to_fit();
  return true;
}

bool Coverage::AddBits(uint64_t at, uint64_t end, uint64_t& first) {
  const uint64_t last = (end - 1) / 64;
  // The whole range is tested before a bit is set, so a refused range leaves the map as it was.
  for (uint64_t w = at / 64; w <= last; ++w) {
    if (const uint64_t hit = bits_[w] & WordMask(w, at, end); hit != 0) {
      first = w * 64 + unsigned(std::countr_zero(hit));
      return false;
    }
  }
  for (uint64_t w = at / 64; w <= last; ++w) bits_[w] |= WordMask(w, at, end);
  return true;
}

}  // namespace ordevan
