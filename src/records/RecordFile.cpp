#include "records/RecordFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileCalls.h"
#include "platform/Sha256.h"
#include "records/RecordJson.h"

namespace ordevan {

struct RecordFile::Pending {
  std::string line;  // the record's object, without its link
  bool done = false;
  bool written = false;
};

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

// The SHA-256 of the file's last line (`length` bytes long, the last of them a line end when
// `ended`), found from its end in bounded reads; empty when the file cannot be read.
std::string LastLineSha256(int fd, uint64_t length, bool ended) {
  const uint64_t end = ended ? length - 1 : length;  // the line's bytes end here
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<char> chunk(kChunk);
  uint64_t start = 0;
  for (uint64_t at = end; at > 0;) {
    const std::size_t want = std::size_t(std::min<uint64_t>(kChunk, at));
    if (platform::ReadFdAt(fd, chunk.data(), want, at - want) != (long long)want) return {};
    const auto found = std::find(std::make_reverse_iterator(chunk.begin() + want),
                                 std::make_reverse_iterator(chunk.begin()), '\n');
    if (found != std::make_reverse_iterator(chunk.begin())) {
      start = at - want + uint64_t(found.base() - chunk.begin());
      break;
    }
    at -= want;
  }
  platform::Sha256 sha;
  for (uint64_t at = start; at < end;) {
    const std::size_t want = std::size_t(std::min<uint64_t>(kChunk, end - at));
    if (platform::ReadFdAt(fd, chunk.data(), want, at) != (long long)want) return {};
    sha.Update(reinterpret_cast<const uint8_t*>(chunk.data()), want);
    at += want;
  }
  std::array<uint8_t, 32> digest{};
  if (!sha.Finish(digest)) return {};
  return platform::Sha256Text(digest);
}

}  // namespace

std::string LineSha256(std::string_view bytes) {
  platform::Sha256 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::array<uint8_t, 32> digest{};
  sha.Finish(digest);
  return platform::Sha256Text(digest);
}

bool RecordFileHolds(const std::string& path, std::string_view recordId, std::string& error) {
  const std::string needle = "\"record_id\":\"" + std::string(recordId) + "\"";
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    if (errno != ENOENT) error = std::strerror(errno);
    return false;
  }
  // Read in bounded pieces, each beginning with the end of the one before, so a match across
  // two pieces is found too.
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk + needle.size());
  std::size_t kept = 0;
  bool found = false;
  for (;;) {
    const long long n = platform::ReadFd(fd, buffer.data() + kept, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::strerror(errno);
    if (n <= 0) break;
    const std::size_t held = kept + std::size_t(n);
    if (std::search(buffer.begin(), buffer.begin() + long(held), needle.begin(), needle.end()) !=
        buffer.begin() + long(held)) {
      found = true;
      break;
    }
    kept = std::min(held, needle.size() - 1);
    std::memmove(buffer.data(), buffer.data() + held - kept, kept);
  }
  platform::CloseFd(fd);
  return found;
}

std::string LinkedLine(const std::string& object, const std::string& prev) {
  std::string line = object;
  if (line.empty() || line.back() != '}') return line;
  line.pop_back();
  const bool empty = line.find_first_not_of(" \t{") == std::string::npos;
  line += (empty ? "\"" : ",\"") + std::string(kPrevField) + "\":\"" + prev + "\"}";
  return line;
}

RecordFile::RecordFile(std::string path, std::function<void(const std::string&)> report, Quiet)
    : path_(std::move(path)), report_(std::move(report)) {
  fd_ = OpenRecordFile(path_, lastError_);
  opened_ = fd_ >= 0;
}

RecordFile::RecordFile(std::string path, std::function<void(const std::string&)> report)
    : RecordFile(std::move(path), std::move(report), Quiet{}) {
  if (fd_ < 0) Fail(lastError_);
}

std::unique_ptr<RecordFile> RecordFile::Open(const std::string& path,
                                             std::function<void(const std::string&)> report,
                                             std::string& why) {
  std::unique_ptr<RecordFile> file(new RecordFile(path, std::move(report), Quiet{}));
  if (file->opened_) return file;
  why = file->lastError_;
  return nullptr;
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

std::string RecordFile::TakeNotice() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string notice;
  notice.swap(notice_);
  return notice;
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

std::size_t RecordFile::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + inFlight_;
}

bool RecordFile::Flush() {
  // Each record is synced before its Write returns: what is handed in is out once no group
  // waits or is being written.
  std::unique_lock<std::mutex> lock(mutex_);
  committed_.wait(lock, [this] { return queue_.empty() && !committing_; });
  return opened_ && !failed_;
}

bool RecordFile::Write(const Record& record) {
  Pending mine;
  mine.line = RecordLine(record);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!opened_) return false;
  queue_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      committed_.wait(lock);
      continue;
    }
    // Nobody writes: this caller writes what waits, its own record among it.
    committing_ = true;
    std::deque<Pending*> group;
    group.swap(queue_);
    inFlight_ = group.size();
    lock.unlock();
    std::string notice;
    const std::string why = CommitGroup(group, notice);
    lock.lock();
    for (Pending* p : group) {
      p->written = why.empty();
      p->done = true;
    }
    if (!notice.empty()) notice_ = notice;
    if (!why.empty()) Fail(why);
    committing_ = false;
    inFlight_ = 0;
    ++groups_;
    committed_.notify_all();
  }
  return mine.written;
}

std::string RecordFile::FollowPath(std::string& notice) {
  const bool asked = reopen_.exchange(false);
  platform::FileStatus open, there;
  const bool openKnown = platform::StatFd(fd_, open);
  const bool present = platform::StatPath(path_, there);
  const bool same = openKnown && present && SameFile(open, there);
  if (same && !asked) return {};
  std::string why;
  const int fd = OpenRecordFile(path_, why);
  if (fd < 0) {
    // The file open is still the one at the path: go on in it.
    if (same) return {};
    return "the record file is no longer at " + path_ +
           " (deleted or renamed away), and it cannot be made again: " + why;
  }
  platform::FileStatus opened;
  if (same || (openKnown && platform::StatFd(fd, opened) && SameFile(open, opened))) {
    platform::CloseFd(fd);
    return {};
  }
  platform::CloseFd(fd_);
  fd_ = fd;
  notice = "the record file " + path_ +
           (present ? " was replaced (rotated)" : " was deleted or renamed away") +
           "; it is opened anew at that path, and the records go on there";
  return {};
}

std::string RecordFile::CommitGroup(std::deque<Pending*>& group, std::string& notice) {
  // A record written into a file deleted meanwhile would be lost; one written into a file
  // rotated away would be missed by whatever reads the path.
  if (std::string why = FollowPath(notice); !why.empty()) return why;
  // Other consoles may append to the same file: our lines and, after a short write, their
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
  if (!platform::StatFd(fd_, st)) return std::strerror(errno);
  const uint64_t groupStart = st.length;
  // A line cut short by an older writer (or a crash) must not swallow this record.
  char last = '\n';
  const bool cut =
      groupStart > 0 && platform::ReadFdAt(fd_, &last, 1, groupStart - 1) == 1 && last != '\n';
  // The last line of the file is ours when nobody wrote since; otherwise it is read back.
  std::string prev;
  if (chain_.known && chain_.device == st.device && chain_.fileId == st.fileId &&
      chain_.length == groupStart) {
    prev = chain_.lastSha256;
  } else if (groupStart == 0) {
    prev = std::string(kChainStart);
  } else {
    prev = LastLineSha256(fd_, groupStart, !cut);
    if (prev.empty()) return "its last line cannot be read back: " + std::string(std::strerror(errno));
  }
  std::string bytes = cut ? "\n" : "";
  for (const Pending* p : group) {
    const std::string line = LinkedLine(p->line, prev);
    prev = LineSha256(line);
    bytes += line;
    bytes += '\n';
  }
  std::size_t done = 0;
  std::string why;
  while (done < bytes.size()) {
    const long long n = platform::WriteFd(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    why = n < 0 ? std::strerror(errno) : "the disk took no more";
    break;
  }
  chain_.known = false;
  if (done < bytes.size()) {
    // A part of a line would glue the next record onto it: back to where the group began.
    if (done > 0) {
      why += " after " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes";
      if (!platform::TruncateFd(fd_, groupStart)) {
        why += "; the part written could not be removed: " + std::string(std::strerror(errno));
      }
    }
    return why;
  }
  chain_ = {true, st.device, st.fileId, groupStart + bytes.size(), prev};
  if (!platform::SyncFdData(fd_) && errno != EINVAL) return std::strerror(errno);
  return {};
}

}  // namespace ordevan
