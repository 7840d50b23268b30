// Where the running executable lies, as Linux alone tells it.
#include <filesystem>

#include "platform/ProgramDirectory.h"

namespace ordevan::platform {

std::string ExecutableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace ordevan::platform
