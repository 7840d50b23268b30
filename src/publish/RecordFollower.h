#pragma once
// Follows one record file for one sink from a durable cursor kept beside it
// ("cycles.jsonl.mqtt.cursor"). The cursor moves only past records the sink confirmed, and is
// written whole (synced, then renamed into place), so a publisher killed at any point starts
// again at the first record not confirmed. A file rotated away is read to its end first; one
// truncated, replaced or changed behind the cursor is said, and read again from its start
// (every sink keys its records by record_id, so what it had already is not taken twice).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "publish/RecordLine.h"

namespace ordevan::publish {

using Report = std::function<void(const std::string&)>;

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where a sink stands in a file.
struct Cursor {
  std::string target;       // the sink it belongs to (no secret in it)
  FileIdentity identity;
  uint64_t offset = 0;      // the byte after the last line consumed
  uint64_t line = 0;        // lines before `offset`
  uint64_t headLength = 0;  // the file's first bytes, up to 4 KiB of what lies before `offset`
  std::string headSha256;
  uint64_t lastStart = 0;   // the last line consumed, without its line end
  std::string lastSha256;
};

// The cursor's file, or none with `why` (missing: `why` empty; damaged: `why` says how).
bool LoadCursor(const std::string& path, Cursor& cursor, std::string& why);
bool SaveCursor(const std::string& path, const Cursor& cursor, std::string& why);

class RecordFollower {
 public:
  // `sink` names the sink in the cursor's file name ("mqtt", "postgresql").
  RecordFollower(std::string path, std::string sink, std::string target, Report report);
  ~RecordFollower();
  RecordFollower(const RecordFollower&) = delete;
  RecordFollower& operator=(const RecordFollower&) = delete;

  // Appends the next whole records past the cursor, at most `maxRecords` and, past the
  // first, `maxBytes` of lines. Damaged lines are reported with their place and passed over.
  void Fill(std::vector<OutgoingRecord>& out, std::size_t maxRecords, std::size_t maxBytes);
  // The first `count` records of the last Fill are done with (delivered, or refused for good):
  // the cursor moves past them and is saved. The rest are read again by the next Fill.
  // False when the cursor could not be saved (reported once): the records are then given
  // out again.
  bool Confirm(std::size_t count);

  const std::string& Path() const { return path_; }
  const std::string& CursorPath() const { return cursorPath_; }
  // The last Fill found no whole line past what it gave out.
  bool AtEnd() const { return atEnd_; }
  // For the tests: where the cursor stands.
  const Cursor& Confirmed() const { return cursor_; }

  static constexpr std::size_t kHeadBytes = 4096;

 private:
  struct Given {
    uint64_t offset, end, lineNumber;
    std::string sha256;
  };

  bool Open();
  void Close();
  bool ResumeFrom(const Cursor& saved);
  bool Verify(int fd, const Cursor& saved, std::string& why) const;
  bool FindRotated(const Cursor& saved, std::string& found) const;
  void StartOver(const std::string& why);
  bool OpenAtStart();
  void ReadLines(std::vector<OutgoingRecord>& out, std::size_t maxRecords, std::size_t maxBytes);
  void TakeLine(std::string_view line, uint64_t start, std::vector<OutgoingRecord>& out);
  bool SaveConfirmed();
  void Say(const std::string& text);

  std::string path_;        // the file followed
  std::string sink_;
  std::string target_;
  std::string cursorPath_;
  Report report_;

  int fd_ = -1;
  std::string reading_;     // the file fd_ reads: path_, or the one it was rotated to
  FileIdentity identity_;
  Cursor cursor_;           // confirmed
  // How far the lines given out (and the damaged ones among them) reach.
  uint64_t readOffset_ = 0, readLine_ = 0, readLastStart_ = 0;
  std::string readLastSha_;
  std::vector<Given> given_;
  uint64_t reportedUpTo_ = 0;  // damaged lines up to this line number are told already
  bool atEnd_ = false;
  std::string lastNotice_;     // so a state that lasts is said once
  bool saveFailed_ = false;
};

}  // namespace ordevan::publish
