#pragma once
// A station's note that a cycle began, on the disk before the cycle's first socket operation and
// brought up to date before each of its steps; removed once the cycle's record is written. It
// holds the record the cycle would have if the console ended there (a crash, a kill, a power
// loss): interrupted, its outcome unknown. A note found at the next start is that record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

inline constexpr std::string_view kCycleJournalFileName = "CycleJournal.json";

class CycleJournal {
 public:
  explicit CycleJournal(std::string programDirectory);

  // Replaces the note with this record line (one JSON object), durably: the file and its name
  // are on the disk when it returns true.
  bool Note(const std::string& recordLine, std::string& error);
  // Removes the note, durably. A missing note is no error.
  bool Clear(std::string& error);

  struct Left {
    std::string recordLine;  // the cycle record, as noted
    uint64_t cycle = 0;
    std::string station, step, time, port;
    // The id the cycle's record has: the note's and the record's are one (schema 3 on).
    std::string recordId;
  };
  // The note a console that ended left behind: none (and no error) when there is none, none
  // with `error` set when it is damaged or cannot be read.
  std::optional<Left> Find(std::string& error) const;

  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace ordevan
