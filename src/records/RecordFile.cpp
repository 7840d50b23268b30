#include "records/RecordFile.h"

#include <cerrno>
#include <cstring>

#include "platform/FileCalls.h"
#include "records/RecordJson.h"

namespace ordevan {

namespace {

// The record file opened for appending, created where there is none; -1 with `why`.
int OpenRecordFile(const std::string& path, std::string& why) {
  const int fd = platform::OpenFd(
      path, platform::kOpenReadWrite | platform::kOpenAppend | platform::kOpenCreate, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // Whole lines and their removal after a short write only work on a plain file; a pipe or
  // a device could also block the cycle.
  platform::FileStatus st;
  if (!platform::StatFd(fd, st) || !st.regular) {
    why = "not a regular file";
    platform::CloseFd(fd);
    return -1;
  }
  return fd;
}

bool SameFile(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.device == b.device && a.fileId == b.fileId;
}

}  // namespace

RecordFile::RecordFile(std::string path, std::function<void(const std::string&)> report,
                             Quiet)
    : path_(std::move(path)), report_(std::move(report)) {
  fd_ = OpenRecordFile(path_, lastError_);
}

std::string RecordFile::TakeNotice() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string notice;
  notice.swap(notice_);
  return notice;
}

bool RecordFile::FollowPath() {
  const bool asked = reopen_.exchange(false);
  platform::FileStatus open, there;
  const bool openKnown = platform::StatFd(fd_, open);
  const bool present = platform::StatPath(path_, there);
  const bool same = openKnown && present && SameFile(open, there);
  if (same && !asked) return true;
  std::string why;
  const int fd = OpenRecordFile(path_, why);
  if (fd < 0) {
    // The file open is still the one at the path: go on in it.
    if (same) return true;
    Fail("the record file is no longer at " + path_ + " (deleted or renamed away), and it "
         "cannot be made again: " + why);
    return false;
  }
  platform::FileStatus opened;
  if (same || (openKnown && platform::StatFd(fd, opened) && SameFile(open, opened))) {
    platform::CloseFd(fd);
    return true;
  }
  platform::CloseFd(fd_);
  fd_ = fd;
  notice_ = "the record file " + path_ +
            (present ? " was replaced (rotated)" : " was deleted or renamed away") +
            "; it is opened anew at that path, and the records go on there";
  return true;
}

RecordFile::RecordFile(std::string path, std::function<void(const std::string&)> report)
    : RecordFile(std::move(path), std::move(report), Quiet{}) {
  if (fd_ < 0) Fail(lastError_);
}

std::unique_ptr<RecordFile> RecordFile::Open(const std::string& path,
                                                   std::function<void(const std::string&)> report,
                                                   std::string& why) {
  std::unique_ptr<RecordFile> recorder(new RecordFile(path, std::move(report), Quiet{}));
  if (recorder->fd_ >= 0) return recorder;
  why = recorder->lastError_;
  return nullptr;
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

bool RecordFile::Healthy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

std::string RecordFile::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void RecordFile::Fail(const std::string& why) {
  lastError_ = why;
  if (failed_) return;
  failed_ = true;
  if (report_) report_("The cycle record file " + path_ + " cannot be written: " + why);
}

bool RecordFile::Write(const Record& record) {
  const std::string line = RecordLine(record);
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  return AppendWhole(line + "\n");
}

bool RecordFile::Flush() {
  // Every line is synced before Write returns.
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0 && !failed_;
}

bool RecordFile::AppendWhole(std::string line) {
  // A record written into a file deleted meanwhile would be lost; one written into a file
  // rotated away would be missed by whatever reads the path.
  if (!FollowPath()) return false;
  // Other consoles may append to the same file: our line and, after a short write, its
  // removal happen under one lock. A file system without locks still gets whole lines.
  const bool locked = platform::LockFdExclusive(fd_);
  struct Unlock {
    int fd;
    bool locked;
    ~Unlock() {
      if (locked) platform::UnlockFd(fd);
    }
  } unlock{fd_, locked};
  platform::FileStatus st;
  if (!platform::StatFd(fd_, st)) {
    Fail(std::strerror(errno));
    return false;
  }
  const uint64_t lineStart = st.length;
  // A line cut short by an older writer (or a crash) must not swallow this record.
  char last = '\n';
  if (lineStart > 0 && platform::ReadFdAt(fd_, &last, 1, lineStart - 1) == 1 && last != '\n') {
    line.insert(line.begin(), '\n');
  }
  std::size_t done = 0;
  std::string why;
  while (done < line.size()) {
    const long long n = platform::WriteFd(fd_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    why = n < 0 ? std::strerror(errno) : "the disk took no more";
    break;
  }
  if (done < line.size()) {
    // A part of a line would glue the next record onto it: back to where the line began.
    if (done > 0) {
      why += " after " + std::to_string(done) + " of " + std::to_string(line.size()) + " bytes";
      if (!platform::TruncateFd(fd_, lineStart)) {
        why += "; the part written could not be removed: " + std::string(std::strerror(errno));
      }
    }
    Fail(why);
    return false;
  }
  if (!platform::SyncFdData(fd_) && errno != EINVAL) {
    Fail(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace ordevan
