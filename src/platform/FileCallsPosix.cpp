/*
 * Opens, reads, writes, locks and inspects files through plain POSIX descriptors, which the caller
 * owns and gives back through CloseFd. No state is kept between calls, and a failed system call
 * leaves its cause in errno. Reads and writes pass on the system's own count, so continuing after
 * a short transfer is up to the caller.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileCalls.h"

namespace ordevan::platform {

int OpenFd(const std::string& utf8Path, unsigned flags, int mode) {
  int how = O_CLOEXEC | O_NOCTTY;
  // The whole mask is compared, so holding just part of it does not select O_RDWR.
  if ((flags & kOpenReadWrite) == kOpenReadWrite) {
    how |= O_RDWR;
  } else if (flags & kOpenWrite) {
    how |= O_WRONLY;
  } else {
    how |= O_RDONLY;
  }
  if (flags & kOpenCreate) how |= O_CREAT;
  if (flags & kOpenExclusive) how |= O_EXCL;
  if (flags & kOpenAppend) how |= O_APPEND;
  if (flags & kOpenTruncate) how |= O_TRUNC;
  // Opening a FIFO for reading would otherwise wait for a writer. Only the open itself is
  // non-blocking: the flag is cleared below, so later reads wait as usual.
  if (flags & kOpenNoWait) how |= O_NONBLOCK;
  if (flags & kOpenNoFollow) how |= O_NOFOLLOW;
  const int fd = ::open(utf8Path.c_str(), how, mode);
  if (fd >= 0 && (flags & kOpenNoWait)) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
      // close may overwrite errno, so the cause is kept across it.
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

int CloseFd(int fd) { return ::close(fd); }

void SetStandardInputBinary() {}

long long ReadFd(int fd, void* dest, std::size_t size) { return ::read(fd, dest, size); }

long long WriteFd(int fd, const void* bytes, std::size_t size) {
  return ::write(fd, bytes, size);
}

long long ReadFdAt(int fd, void* dest, std::size_t size, uint64_t offset) {
  return ::pread(fd, dest, size, off_t(offset));
}

bool TruncateFd(int fd, uint64_t length) { return ::ftruncate(fd, off_t(length)) == 0; }

bool ReserveFd(int fd, uint64_t length) {
#ifdef __linux__
  // Mode 0 also extends the file's length to `length` when it is shorter. Only a lack of room, a
  // size limit or a quota counts as failure; a file system that cannot preallocate still yields
  // true.
  if (::fallocate(fd, 0, 0, off_t(length)) != 0) {
    return !(errno == ENOSPC || errno == EFBIG || errno == EDQUOT);
  }
#else
  (void)fd;
  (void)length;
#endif
  return true;
}

bool SyncFd(int fd) { return ::fsync(fd) == 0; }

bool SyncFdData(int fd) { return ::fdatasync(fd) == 0; }

// Makes a rename or new entry in the directory durable, as far as the system can; failures are not
// reported.
void SyncDirectory(const std::string& utf8Path) {
  const int dir = ::open(utf8Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

bool LockFdExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

void UnlockFd(int fd) { ::flock(fd, LOCK_UN); }

namespace {

void Fill(const struct stat& st, FileStatus& status) {
  status.regular = S_ISREG(st.st_mode);
  status.directory = S_ISDIR(st.st_mode);
  status.length = uint64_t(st.st_size);
  status.device = uint64_t(st.st_dev);
  status.fileId = uint64_t(st.st_ino);
  status.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
  status.modifiedNanoseconds = long(st.st_mtim.tv_nsec);
}

}  // namespace

bool StatFd(int fd, FileStatus& status) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  Fill(st, status);
  return true;
}

bool StatPath(const std::string& utf8Path, FileStatus& status) {
  struct stat st {};
  if (::stat(utf8Path.c_str(), &st) != 0) return false;
  Fill(st, status);
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& utf8Path) { return ::unlink(utf8Path.c_str()) == 0; }

bool UtcTime(std::time_t when, std::tm& out) { return ::gmtime_r(&when, &out) != nullptr; }

bool LocalTime(std::time_t when, std::tm& out, long& offsetSeconds) {
  if (::localtime_r(&when, &out) == nullptr) return false;
  offsetSeconds = out.tm_gmtoff;
  return true;
}

std::string HostName() {
  // One zero byte is held back, so a name cut to fit still ends properly.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace ordevan::platform
