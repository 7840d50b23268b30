#include "platform/FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/Paths.h"

namespace ordevan::platform {

int CreateFileBeside(const std::string& path, std::string& tempPath) {
  std::random_device seed;
  std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    tempPath = path + suffix;
    const int fd = OpenFd(tempPath, kOpenReadWrite | kOpenCreate | kOpenExclusive, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string CreateScratchDirectory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::string path = prefix + suffix;
    std::error_code ec;
    // create_directory says false when the name is taken: never somebody else's directory.
    if (std::filesystem::create_directory(PathFromUtf8(path), ec)) {
      std::filesystem::permissions(PathFromUtf8(path), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      return path;
    }
    if (ec) return {};
  }
  return {};
}

}  // namespace ordevan::platform
