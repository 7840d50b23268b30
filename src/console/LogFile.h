#pragma once
// The operator log's copy in a file: one write per line, straight to the file, so a crash keeps
// every line logged before it; optionally each line with its time; reopened by path on request
// so a log rotation can move the old file away; a write that fails told once.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace ordevan {

class LogFile {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  // Gets the text of a failure; called at most once for writes and once for reopening.
  using FailureSink = std::function<void(const std::string&)>;

  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending, creating it. False when it cannot be opened.
  bool Open(const std::string& path, bool timestamps, FailureSink onFailure);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // One log entry; its own line breaks make more lines, each with the time when asked for.
  // A reopen asked for since the last entry comes first.
  void WriteLine(std::string_view text);

  // Opens the path anew: lines after it go to the file now at that path. When that fails the
  // file open until now goes on taking them. Nothing without an open file.
  bool Reopen();
  // A request to reopen before the next line. A lock-free flag, so a signal handler may set it.
  std::atomic<bool>& ReopenRequest() { return reopen_; }

  // Tests set the time.
  void SetWallClock(WallClock clock) { clock_ = std::move(clock); }

 private:
  int fd_ = -1;
  std::string path_;
  bool timestamps_ = false;
  FailureSink onFailure_;
  WallClock clock_ = [] { return std::chrono::system_clock::now(); };
  bool writeFailureTold_ = false;
  bool reopenFailureTold_ = false;
  std::atomic<bool> reopen_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// The local time as ISO 8601 with milliseconds and the offset: "2024-05-06T14:03:27.118+02:00".
std::string Iso8601LocalTime(std::chrono::system_clock::time_point when);

}  // namespace ordevan
