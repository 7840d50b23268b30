#include "imagefiles/ImageFileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileCalls.h"
#include "platform/Paths.h"

namespace ordevan {

FilePtr OpenForReading(const std::string& path) {
  return FilePtr(platform::OpenFile(path, "rb"));
}

bool RegularFileLength(const std::string& path, uint64_t& length) {
  platform::FileStatus st;
  if (!platform::StatPath(path, st) || !st.regular) return false;
  length = st.length;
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
  if (fd_ >= 0) platform::CloseFd(fd_);
  fd_ = -1;
}

FileDescriptor OpenRegularFile(const std::string& path, uint64_t& length) {
  // O_NONBLOCK only matters for the open itself: a pipe returns at once instead of waiting
  // for a writer. A regular file is never read in non-blocking fashion anyway.
  FileDescriptor fd(platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait));
  if (!fd) return {};
  platform::FileStatus st;
  if (!platform::StatFd(fd.Get(), st) || !st.regular) return {};
  length = st.length;
  return fd;
}

long long ReadFully(int fd, void* dest, std::size_t size) {
  auto* p = static_cast<char*>(dest);
  std::size_t got = 0;
  while (got < size) {
    const long long n = platform::ReadFd(fd, p + got, size - got);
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
    const long long n = platform::ReadFdAt(fd, p + got, size - got, offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return static_cast<long long>(got);
}

bool IsHeldImageFile(const HeldImageFile& held, int fd) {
  platform::FileStatus st;
  if (!platform::StatFd(fd, st)) return false;
  return st.device == held.device && st.fileId == held.fileId && st.length == held.length &&
         st.modifiedSeconds == held.modifiedSeconds &&
         st.modifiedNanoseconds == held.modifiedNanoseconds;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  // A copy of the operator's image: whether others may read the data file depends on folders
  // this console cannot judge, so the copy is for this user only.
  fd_ = FileDescriptor(platform::CreateFileBeside(path_, tempPath_, 0600));
  error_ = fd_ ? 0 : errno;
  if (!fd_) tempPath_.clear();
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Reserve(uint64_t size) {
  if (!Ok()) return false;
  if (size > 0 && !platform::ReserveFd(fd_.Get(), size)) error_ = errno;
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
    const long long n = platform::WriteFd(fd_.Get(), bytes.data() + done, step);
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
  if (!platform::RenameFile(tempPath_, path_)) {
    error_ = errno;
    return false;
  }
  tempPath_.clear();
  return true;
}

bool PendingFile::Commit() {
  bool ok = Ok();
  // close() is where some file systems report a write that did not fit.
  if (ok && platform::CloseFd(fd_.Release()) != 0) {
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
    platform::RemoveFile(tempPath_);
    tempPath_.clear();
  }
}

}  // namespace ordevan
