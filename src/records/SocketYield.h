#pragma once
// Socket yield from cycle records: a worn socket or bad contacts show up as one socket falling
// behind its neighbours before it costs a batch.
#include <array>
#include <istream>
#include <string>
#include <vector>

namespace ordevan {

struct SocketTally {
  int cycles = 0;
  int passes = 0;
  int fails = 0;
  double Yield() const { return cycles ? 100.0 * passes / cycles : 0.0; }
  bool flagged = false;
};

struct YieldGroup {
  std::string device;
  std::string fileChecksum;
  std::array<SocketTally, 8> sockets;
};

struct YieldReport {
  std::vector<YieldGroup> groups;  // in order of first appearance
  int records = 0;                 // records counted
  int cycles = 0;                  // of them a station's cycles, each one insertion
  int skippedLines = 0;            // damaged or foreign lines
  int interrupted = 0;             // cycles whose outcome nobody knows: parts checked by hand
};

// A record line is well under a kilobyte; anything this long is damage, not a record.
inline constexpr std::size_t kMaxRecordLine = 64 * 1024;

// Thresholds of the flag: a socket under kWeakYield over at least kMinCycles while every other
// socket of its group with cycles stays at kHealthyYield or more.
inline constexpr double kWeakYield = 90.0;
inline constexpr double kHealthyYield = 98.0;
inline constexpr int kMinCycles = 50;

// Adds the records of one stream (one JSON object per line). A station's cycle record counts
// its insertion once, each socket passing when it passed every step of the cycle; the
// operation lines of its cycle are not counted again. Program and Verify lines of other runs
// (and of version 1 files) count each. A line that is not a whole record with fields of the
// right types is skipped and counted, and the lines after it are still read.
void AddRecords(std::istream& in, YieldReport& report);
void FlagWeakSockets(YieldReport& report);

std::string YieldText(const YieldReport& report);
std::string YieldJson(const YieldReport& report);

}  // namespace ordevan
