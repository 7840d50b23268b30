#pragma once
// A sealed job's quota: how many passing parts it has programmed, kept in the program directory
// and anchored against the unit's own success counter (GETCOUNT). The file keeps, per package,
// the count and the unit's success counter when the count was last taken. At every setup and
// after every cycle the count grows by what the unit's counter grew since: parts a copy of the
// file taken earlier does not know of count again. With no file the count starts from the unit's
// whole success counter, every part it passed since its counters were last cleared: deleting
// the file never gives parts back. A counter lower than the one kept was cleared (an access
// record, which needs the unit's password): the count stays and the anchor moves to it.
//
// What it cannot catch: the file deleted (or one from before) together with the unit's counters
// cleared, or another unit with fewer counted parts; another program directory with its own
// file; a unit whose counter wraps past 2^32. Parts the unit passed for other jobs while this
// one did not run count against its quota: the counter cannot tell them apart.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

inline constexpr std::string_view kQuotaFileName = "JobQuotas.json";

struct QuotaState {
  uint64_t used = 0;          // passing parts counted against the quota
  uint32_t unitSuccess = 0;   // the unit's success counter when they were counted
  bool operator==(const QuotaState&) const = default;
};

// The count once the unit reports `unitSuccess`, from the state kept (none: no file).
QuotaState AnchorQuota(const std::optional<QuotaState>& kept, uint32_t unitSuccess);
// The count after a cycle in which the unit's counter went to `unitSuccess` and the cycle's
// results passed `passed` parts: the larger of the two counts.
QuotaState CountCycle(const QuotaState& before, uint32_t unitSuccess, uint64_t passed);

class QuotaCount {
 public:
  QuotaCount(std::string programDirectory, std::string packageSha256, uint64_t quota);

  // At the setup, with the unit's success counter: the count from the file, anchored, and kept.
  // False with `error` when the file is damaged or cannot be written.
  bool Begin(uint32_t unitSuccess, std::string& error);
  // After a cycle: the unit's success counter then and the parts the cycle passed; kept.
  bool AfterCycle(uint32_t unitSuccess, uint64_t passed, std::string& error);

  uint64_t Quota() const { return quota_; }
  uint64_t Used() const { return state_.used; }
  // Whether a cycle that passes `parts` more stays within the quota.
  bool RoomFor(uint64_t parts) const { return state_.used <= quota_ && quota_ - state_.used >= parts; }
  // Why the count is what it is: the file was missing, or the unit's counters were cleared.
  const std::string& Note() const { return note_; }
  const std::string& Path() const { return path_; }

 private:
  bool Keep(std::string& error);

  std::string path_;
  std::string package_;
  uint64_t quota_;
  QuotaState state_;
  std::string note_;
};

}  // namespace ordevan
