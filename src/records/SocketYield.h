#pragma once
// Socket yield from cycle records: a worn socket or bad contacts show up as one socket falling
// behind its neighbours before it costs a batch.
#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ordevan {

struct SocketTally {
  int cycles = 0;
  int passes = 0;
  int fails = 0;
  double Yield() const { return cycles ? 100.0 * double(passes) / double(cycles) : 0.0; }

  // Judged by FlagWeakSockets.
  bool flagged = false;     // either of the two below
  bool weak = false;        // yield significantly below the other sockets of its group
  bool runFlagged = false;  // failed the last kFailRun insertions or more in a row
  double pValue = 1.0;      // of the one-sided test against the other sockets pooled
  double othersYield = 0.0;

  // Insertions this socket failed in a row, counting only insertions in which some other
  // socket passed (when all fail together the image or the setup is at fault, not a socket).
  long long failRun = 0;  // the run still going at the end of the records
  long long longestFailRun = 0;
};

// One socket's insertions on one day.
struct SocketDay {
  long long cycles = 0;
  long long fails = 0;
};

// Every record of one unit (its station's name: a line's units each have their own) with one
// device and one image: only sockets of one unit and one job can be compared.
struct YieldGroup {
  std::string station;
  std::string device;
  std::string fileChecksum;
  std::array<SocketTally, 8> sockets;
  // By UTC day ("2024-05-06") of the record's time; records without a time are not in it.
  std::map<std::string, std::array<SocketDay, 8>> days;
  // Cycle times in buckets of kCycleTimeBucketMs: bucket start -> insertions.
  std::map<long long, long long> cycleTimes;
};

// A unit's sockets' insertion counts (SOCKET CNT), as the last record of its station read them.
struct SocketCounts {
  std::string station;
  std::string time;
  std::array<uint64_t, 8> counts{};
};

struct YieldReport {
  std::vector<YieldGroup> groups;  // in order of first appearance
  long long records = 0;           // records counted
  long long cycles = 0;            // of them a station's cycles, each one insertion
  long long skippedLines = 0;      // damaged or foreign lines
  long long interrupted = 0;       // cycles whose outcome nobody knows: parts checked by hand
  std::vector<SocketCounts> socketCounts;  // one per station, in order of first appearance
  // The insertions a socket is good for (`socket-life`); none when not configured.
  std::optional<uint64_t> socketLife;

  // The groups by their key, so a record finds its group at once.
  std::unordered_map<std::string, std::size_t> groupIndex;
  std::unordered_map<std::string, std::size_t> countsIndex;
};

// A record line is well under a kilobyte; anything this long is damage, not a record.
inline constexpr std::size_t kMaxRecordLine = 64 * 1024;

// The weak-socket test: each socket's failures against those of the other sockets of its group
// pooled, one-sided Fisher exact test, Holm's correction over the group's sockets; a group of
// sockets that are all alike is flagged in at most kFamilyAlpha of reports. A socket is
// flagged only when it is also at least kMinShortfall percentage points below the others, so
// a large count does not flag a difference nobody would act on.
inline constexpr double kFamilyAlpha = 0.001;
inline constexpr double kMinShortfall = 2.0;
// A socket that failed this many insertions in a row is flagged at once.
inline constexpr long long kFailRun = 5;
// The share of `socket-life` at which a socket is due for replacement.
inline constexpr double kSocketLifeWarning = 0.9;
inline constexpr long long kCycleTimeBucketMs = 100;

// Adds the records of one stream (one JSON object per line). A station's cycle record counts
// its insertion once, each socket passing when it passed every step of the cycle; the
// operation lines of its cycle are not counted again. Program and Verify lines of other runs
// (and of version 1 files) count each. A line that is not a whole record with fields of the
// right types is skipped and counted, and the lines after it are still read.
void AddRecords(std::istream& in, YieldReport& report);
void FlagWeakSockets(YieldReport& report);

// P(X >= failures) for the failures of `draws` insertions taken from `total` insertions of
// which `totalFailures` failed (the hypergeometric upper tail).
double FisherUpperTail(long long failures, long long draws, long long totalFailures,
                       long long total);

std::string YieldText(const YieldReport& report);
std::string YieldJson(const YieldReport& report);
// One self-contained web page (no request leaves it when opened): per-socket yield over time,
// failures per socket and day, the cycle-time distribution, the flagged sockets and the table.
std::string YieldHtml(const YieldReport& report);
// The page written whole (a temporary beside it, then renamed), or not at all.
bool WriteYieldPage(const std::string& path, const YieldReport& report, std::string& why);

}  // namespace ordevan
