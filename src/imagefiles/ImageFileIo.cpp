#include "imagefiles/ImageFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace ordevan {

FilePtr OpenForReading(const std::string& path) {
  return FilePtr(std::fopen(path.c_str(), "rb"));
}

bool RegularFileLength(const std::string& path, uint64_t& length) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  length = size;
  return true;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileDescriptor OpenRegularFile(const std::string& path, uint64_t& length) {
  // O_NONBLOCK only matters for the open itself: a pipe returns at once instead of waiting
  // for a writer. A regular file is never read in non-blocking fashion anyway.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  length = uint64_t(st.st_size);
  return fd;
}

long long ReadFully(int fd, void* dest, std::size_t size) {
  auto* p = static_cast<char*>(dest);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return static_cast<long long>(got);
}

long long ReadFullyAt(int fd, void* dest, std::size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(dest);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, p + got, size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return static_cast<long long>(got);
}

bool IsHeldImageFile(const HeldImageFile& held, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_dev == held.device && st.st_ino == held.inode &&
         uint64_t(st.st_size) == held.length && st.st_mtim.tv_sec == held.modified.tv_sec &&
         st.st_mtim.tv_nsec == held.modified.tv_nsec;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  std::random_device seed;
  std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 8 && !fd_; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    tempPath_ = path_ + suffix;
    // O_EXCL: never reuse or clobber somebody else's file of that name.
    fd_ = FileDescriptor(
        ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    error_ = fd_ ? 0 : errno;
    if (!fd_ && error_ != EEXIST) break;
  }
  if (!fd_) tempPath_.clear();
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Reserve(uint64_t size) {
  if (!Ok()) return false;
#ifdef __linux__
  if (size > 0 && ::fallocate(fd_.Get(), 0, 0, off_t(size)) != 0) {
    // Only a lack of room is a failure; a file system that cannot reserve just gets written.
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) error_ = errno;
  }
#else
  (void)size;
#endif
  return Ok();
}

bool PendingFile::Write(std::span<const uint8_t> bytes) {
  if (!Ok()) return false;
  // In steps of 1 MiB: one write of a whole large image is at times several times slower,
  // the system throttling it as one piece.
  constexpr std::size_t kStep = std::size_t(1) << 20;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t step = std::min(kStep, bytes.size() - done);
    const ssize_t n = ::write(fd_.Get(), bytes.data() + done, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing and says nothing is a full disk as well.
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

bool PendingFile::Rename() {
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  tempPath_.clear();
  return true;
}

bool PendingFile::Commit() {
  bool ok = Ok();
  // close() is where some file systems report a write that did not fit.
  if (ok && ::close(fd_.Release()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok || !Rename()) {
    Discard();
    return false;
  }
  return true;
}

FileDescriptor PendingFile::CommitAndKeepOpen() {
  if (!Ok() || !Rename()) {
    Discard();
    return {};
  }
  return std::move(fd_);
}

void PendingFile::Discard() {
  fd_.Reset();
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace ordevan
