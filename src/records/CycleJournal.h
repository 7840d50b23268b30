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
// The window's own: a station and a window take turns on one program directory (its lock keeps
// them apart only while they run), and each records its notes into its own record file.
inline constexpr std::string_view kWindowCycleJournalFileName = "WindowCycleJournal.json";

class RecordSink;

class CycleJournal {
 public:
  explicit CycleJournal(std::string programDirectory,
                        std::string_view fileName = kCycleJournalFileName);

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

// What a start did with the note an earlier run left behind.
struct CycleCutShort {
  enum class Kind {
    kNone,             // there was none
    kRecorded,         // recorded as interrupted and removed
    kAlreadyRecorded,  // its record was in the file already: removed, not recorded again
    kDamaged,          // the note cannot be taken: left as it is
    kFailed,           // the record file cannot be read or written, or the note not removed
  };
  Kind kind = Kind::kNone;
  std::string text;  // what the operator is told; empty for kNone
};

// Records the note `journal` holds into `recorder` (a record file: its record ids are looked up
// at recorder.Where()) once, and removes it. Nothing else may be sent to the unit before this has
// answered kNone, kRecorded or kAlreadyRecorded.
CycleCutShort RecordCycleCutShort(CycleJournal& journal, RecordSink& recorder);

}  // namespace ordevan
