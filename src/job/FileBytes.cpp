#include "job/FileBytes.h"

#include <cerrno>
#include <system_error>

#include "platform/FileCalls.h"

namespace ordevan::job {

FileRead ReadFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes,
                       std::string& error) {
  bytes.clear();
  auto why = [&](int code) { return std::generic_category().message(code); };
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    const int code = errno;
    error = path + ": " + why(code);
    return code == ENOENT || code == ENOTDIR ? FileRead::kMissing : FileRead::kError;
  }
  struct Closer {
    int fd;
    ~Closer() { platform::CloseFd(fd); }
  } closer{fd};
  platform::FileStatus st;
  if (!platform::StatFd(fd, st)) {
    error = path + ": " + why(errno);
    return FileRead::kError;
  }
  if (!st.regular) {
    error = path + ": not a regular file";
    return FileRead::kError;
  }
  if (st.length > limit) {
    error = path + ": larger than the " + std::to_string(limit) + " bytes taken";
    return FileRead::kTooLarge;
  }
  // The length said at the open, and one byte more to catch a file that grew since.
  bytes.resize(std::size_t(st.length) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long long n = platform::ReadFd(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + why(errno);
      bytes.clear();
      return FileRead::kError;
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  if (got != st.length) {
    error = path + ": it changed while it was read";
    bytes.clear();
    return FileRead::kError;
  }
  bytes.resize(got);
  return FileRead::kRead;
}

}  // namespace ordevan::job
