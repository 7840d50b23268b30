#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileLock.h"
#include "platform/System.h"

namespace ordevan::platform {

FileLock::FileLock(const std::string& path) {
  // O_NOFOLLOW: a link planted under the name must not make us create or lock another file.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Another user's lock file in a shared directory: flock needs no write access.
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    error_ = SystemErrorText(errno);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kHeldElsewhere;
  } else {
    error_ = SystemErrorText(errno);
  }
}

FileLock::~FileLock() {
  // Closing releases the lock. The file stays: unlinking it could leave two later holders
  // with locks on two different files of the same name.
  if (fd_ >= 0) ::close(fd_);
}

std::string FileLock::ReadNote(std::size_t maxBytes) const {
  if (fd_ < 0) return {};
  std::string note(maxBytes, '\0');
  const ssize_t n = ::pread(fd_, note.data(), maxBytes, 0);
  note.resize(n > 0 ? std::size_t(n) : 0);
  return note;
}

bool FileLock::WriteNote(const std::string& note) {
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;  // fails on a read-only descriptor
  return ::pwrite(fd_, note.data(), note.size(), 0) == ssize_t(note.size());
}

}  // namespace ordevan::platform
