#include "console/ProgramDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace ordevan {
namespace {

// The holder writes its process id into the file, so a refused console can say who has it.
std::string HolderOf(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  std::string_view id(text, std::size_t(n));
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.remove_suffix(1);
  for (char c : id) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(id);
}

}  // namespace

ProgramDirectoryLock::ProgramDirectoryLock(const std::string& directory) {
  const std::string path = directory + kProgramDirectoryLockName;
  const std::string wayOut =
      "Give each console its own program directory: start this one with --data-dir DIR.";
  // O_NOFOLLOW: a link planted under the name must not make us create or lock another file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Another user's lock file in a shared directory: flock needs no write access.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    refusal_ = "The program directory " + directory + " cannot be locked for this console (" +
               std::system_category().message(errno) + ").\n" + wayOut;
    return;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      const std::string holder = HolderOf(fd);
      refusal_ = "The program directory " + directory + " is in use by another Ordevan console" +
                 (holder.empty() ? std::string() : " (process " + holder + ")") + ".\n" + wayOut;
    } else {
      refusal_ = "The program directory " + directory + " cannot be locked for this console (" +
                 std::system_category().message(error) + ").\n" + wayOut;
    }
    ::close(fd);
    return;
  }
  fd_ = fd;
  // Only a hint for the message above; the lock itself is the flock.
  const std::string id = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {  // fails harmlessly on a read-only descriptor
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_, id.data(), id.size(), 0);
  }
}

ProgramDirectoryLock::~ProgramDirectoryLock() {
  // Closing releases the lock. The file stays: unlinking it could leave two later consoles
  // holding locks on two different files of the same name.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ordevan
