/*
 * Makes new files and directories under random names. Both makers draw suffixes from a generator
 * seeded for that call and rely on the system to refuse a taken name, so checking a name and
 * claiming it are one step. Only a taken name leads to another draw, 16 at most.
 */
#include "platform/FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/Paths.h"

namespace ordevan::platform {

namespace {

std::mt19937_64 FreshRandom() {
  std::random_device seed;
  return std::mt19937_64(uint64_t(seed()) << 32 | seed());
}

// A dot and twelve hex digits: a name beside others' that nobody can guess.
std::string RandomSuffix(std::mt19937_64& random) {
  // The dot, 12 digits and the closing zero take 14 of the 16 bytes.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return suffix;
}

}  // namespace

int CreateFileBeside(const std::string& path, std::string& tempPath, int mode) {
  std::mt19937_64 random = FreshRandom();
  for (int attempt = 0; attempt < 16; ++attempt) {
    tempPath = path + RandomSuffix(random) + ".tmp";
    const int fd = OpenFd(tempPath, kOpenReadWrite | kOpenCreate | kOpenExclusive, mode);
    // An error other than a taken name ends the loop with OpenFd's errno; tempPath still holds the
    // name tried.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string CreateScratchDirectory(const std::string& prefix) {
  std::mt19937_64 random = FreshRandom();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = prefix + RandomSuffix(random);
    std::error_code ec;
    // create_directory says false when the name is taken: never somebody else's directory.
    if (std::filesystem::create_directory(PathFromUtf8(path), ec)) {
      std::filesystem::permissions(PathFromUtf8(path), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      return path;
    }
    // False without an error means a taken name and goes round again.
    if (ec) return {};
  }
  return {};
}

}  // namespace ordevan::platform
