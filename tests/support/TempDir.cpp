/*
 * Makes a uniquely named directory under the system's temporary path and deletes the whole tree on
 * destruction. The constructor throws if it gets none.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace ordevan::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, created only if nobody has it.
  std::random_device seed;
  std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("ordevan-test-" + std::to_string(random() % 1000000000000ULL));
    std::error_code ec;
    // Also false when the name already exists, so an existing directory is not adopted and another
    // name is drawn.
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory");
#else
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "ordevan-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ordevan::testing
