#pragma once
// Production mode as the program directory keeps it, so that a restart or a crash comes back
// locked on the same job: the job file's path and its SHA-256, the shift's operator and lot and
// the sockets marked empty. One small JSON file, written whole (temporary name and rename) or
// not at all. Beside it the last shift's operator and lot, to fill in the next one.
// Toolkit-free.
#include <cstdint>
#include <optional>
#include <string>

#include "console/SocketMask.h"

namespace ordevan::ui {

inline constexpr char kProductionModeFileName[] = "ProductionMode.json";
inline constexpr char kLastShiftFileName[] = "LastShift.json";

// Who works the shift; both are names as the records keep them (config's NameProblem).
struct ShiftEntry {
  std::string operatorName;
  std::string lot;
  bool operator==(const ShiftEntry&) const = default;
};

struct ProductionModeRecord {
  std::string jobPath;    // absolute
  std::string jobSha256;  // 64 lower-case hexadecimal digits
  ShiftEntry shift;
  SocketMask emptySockets;  // the sockets marked empty for the shift
  bool operator==(const ProductionModeRecord&) const = default;
};

struct ProductionModeRead {
  enum class Kind { kNone, kLocked, kDamaged };
  Kind kind = Kind::kNone;
  ProductionModeRecord record;  // kLocked
  std::string problem;          // kDamaged: why the file cannot be taken
};

// `programDirectory` ends with its separator, as the console keeps it. A file that is there but
// cannot be read, is no regular file, is larger than a lock ever is or does not hold a whole
// record is kDamaged: production mode still holds, on no job.
ProductionModeRead ReadProductionMode(const std::string& programDirectory);
bool WriteProductionMode(const std::string& programDirectory, const ProductionModeRecord& record,
                         std::string& error);
// True also when there was none.
bool RemoveProductionMode(const std::string& programDirectory, std::string& error);

// The SHA-256 of a job file as it is now; nothing with `error` set when it cannot be read (gone,
// no regular file, larger than any job).
std::optional<std::string> JobFileSha256(const std::string& path, std::string& error);
// Why the job the record names is not the one production mode was entered on: gone, unreadable
// or changed since. Empty when it is that very file.
std::string JobChangedSince(const ProductionModeRecord& record);

// The last shift, to fill in the next; empty names when there is none or it cannot be read.
ShiftEntry ReadLastShift(const std::string& programDirectory);
bool WriteLastShift(const std::string& programDirectory, const ShiftEntry& shift,
                    std::string& error);

}  // namespace ordevan::ui
