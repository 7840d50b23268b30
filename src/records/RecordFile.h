#pragma once
// The record file: one JSON object per line for every Download, Program, Verify, Erase and
// Blank Check, for every cycle of a station, and for every change of the unit's password,
// counters or key lock, for traceability and socket yield. Several consoles of one process may
// share one file: every line goes out whole, one at a time.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "records/RecordSink.h"

namespace ordevan {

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

  // Appends the record as one whole line, or not at all, and syncs it.
  bool Write(const Record& record) override;
  bool Flush() override;
  bool Healthy() const override;
  std::string LastError() const override;
  std::string Where() const override { return path_; }
  // Before each record the file open is compared with the one at the path: a file deleted or
  // renamed away (a rotation, perhaps with a new file put in its place) is left, and the path
  // opened anew, created where nothing is there. The recorder may be shared by several
  // consoles: the one that takes the notice tells it.
  std::string TakeNotice() override;

  const std::string& Path() const { return path_; }
  // A request (SIGHUP, from logrotate) reopens the path before the next record in any case. A
  // lock-free flag, so a signal handler may set it.
  std::atomic<bool>& ReopenRequest() { return reopen_; }

 private:
  struct Quiet {};
  RecordFile(std::string path, std::function<void(const std::string&)> report, Quiet);
  bool AppendWhole(std::string line);  // with mutex_ held
  bool FollowPath();                    // likewise
  void Fail(const std::string& why);    // likewise

  std::string path_;
  std::function<void(const std::string&)> report_;
  int fd_ = -1;
  mutable std::mutex mutex_;
  bool failed_ = false;
  std::string lastError_;
  std::string notice_;
  std::atomic<bool> reopen_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace ordevan
