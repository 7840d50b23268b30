#pragma once
// The record file: one JSON object per line for every Download, Program, Verify, Erase and
// Blank Check, for every cycle of a station, and for every change of the unit's password,
// counters or key lock, for traceability and socket yield. Each line ends with the SHA-256 of
// the line before it in the same file (prev_sha256; 64 zeros on a file's first line), so the
// file is a hash chain. Several consoles of one process share one file: what they hand in
// meanwhile goes out in one group, written whole and synced once, each line whole or not at
// all.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "records/RecordSink.h"

namespace ordevan {

// What links a line to the one before it in its file: the SHA-256 of that line's bytes, without
// its line end, in 64 lower-case hexadecimal digits; these 64 zeros on a file's first line.
inline constexpr std::string_view kChainStart =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kPrevField = "prev_sha256";
// A record's line (one JSON object) with its link to the line before it as its last field.
std::string LinkedLine(const std::string& object, const std::string& prevSha256);
// The SHA-256 of a line's bytes, in 64 lower-case hexadecimal digits.
std::string LineSha256(std::string_view line);
// Whether the record file at `path` holds the record of this id; false with `error` when it
// cannot be read (a missing file holds none).
bool RecordFileHolds(const std::string& path, std::string_view recordId, std::string& error);

class RecordFile final : public RecordSink {
 public:
  // `report` tells the operator once that the file cannot be written; production goes on.
  RecordFile(std::string path, std::function<void(const std::string&)> report);
  ~RecordFile() override;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // A file open for appending, or none with `why` set (nothing reported).
  static std::unique_ptr<RecordFile> Open(const std::string& path,
                                          std::function<void(const std::string&)> report,
                                          std::string& why);

  // Appends the record as one whole line, or not at all, and returns once it is synced. The
  // records handed in while one group is written go out together as the next group: one
  // write, one sync; a failure fails every record of its group.
  bool Write(const Record& record) override;
  bool Flush() override;
  bool Healthy() const override;
  std::string LastError() const override;
  std::string Where() const override { return path_; }
  // Before each group the file open is compared with the one at the path: a file deleted or
  // renamed away (a rotation, perhaps with a new file put in its place) is left, and the path
  // opened anew, created where nothing is there; a new file starts a new chain. The file may be
  // shared by several consoles: the one that takes the notice tells it.
  std::string TakeNotice() override;

  const std::string& Path() const { return path_; }
  // A request (SIGHUP, from logrotate) reopens the path before the next record in any case. A
  // lock-free flag, so a signal handler may set it.
  std::atomic<bool>& ReopenRequest() { return reopen_; }

  // Groups written so far, and the records handed in and not yet written (the group being
  // written among them).
  uint64_t Groups() const { return groups_.load(); }
  std::size_t Waiting() const;

 private:
  struct Pending;
  struct Quiet {};
  RecordFile(std::string path, std::function<void(const std::string&)> report, Quiet);
  // The committer's work, without mutex_: the lines of `group` at the file's end, synced.
  // Empty, or why not.
  std::string CommitGroup(std::deque<Pending*>& group, std::string& notice);
  std::string FollowPath(std::string& notice);
  void Fail(const std::string& why);  // with mutex_ held

  std::string path_;
  std::function<void(const std::string&)> report_;
  int fd_ = -1;  // the committer's alone, once open
  bool opened_ = false;  // fd_ was opened when the file was made (fixed from then on)
  // Where our last group left the file, and the hash of its last line: the next line links to
  // it without reading the file, as long as nobody else wrote meanwhile.
  struct ChainEnd {
    bool known = false;
    uint64_t device = 0, fileId = 0, length = 0;
    std::string lastSha256;
  } chain_;

  mutable std::mutex mutex_;  // the queue and the state below
  std::condition_variable committed_;
  std::deque<Pending*> queue_;
  bool committing_ = false;
  std::size_t inFlight_ = 0;  // records of the group being written
  bool failed_ = false;
  std::string lastError_;
  std::string notice_;
  std::atomic<bool> reopen_{false};
  std::atomic<uint64_t> groups_{0};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace ordevan
