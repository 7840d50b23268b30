/*
 * Tries two candidate directories in order and takes the first usable one. The executable's
 * directory is only checked, while the per-user one is created by the check itself, so it appears
 * only once it is needed.
 */
#include "platform/ProgramDirectory.h"

#include "platform/Paths.h"

namespace ordevan::platform {

std::string ChooseProgramDirectory(const std::string& executableDirectory,
                                   const std::string& userDataDirectory) {
  if (!executableDirectory.empty() && UsableDirectory(executableDirectory, false)) {
    return WithSeparator(executableDirectory);
  }
  if (!userDataDirectory.empty() && UsableDirectory(userDataDirectory, true)) {
    return WithSeparator(userDataDirectory);
  }
  return {};
}

std::string DefaultProgramDirectory() {
  return ChooseProgramDirectory(ExecutableDirectory(), UserDataDirectory());
}

}  // namespace ordevan::platform
