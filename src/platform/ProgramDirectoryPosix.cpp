/*
 * Builds the per-user and machine-wide paths from the environment and tests whether a directory
 * can take new files. A variable that is set but empty counts as unset.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ProgramDirectory.h"

namespace ordevan::platform {

std::string UserDataDirectory() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local/share";
  } else {
    return {};
  }
  return (base / "ordevan").string();
}

std::string UserConfigFile() {
  // Only an absolute path counts here; a relative value such as "conf" falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::string(xdg) + "/ordevan/ordevan.conf";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.config/ordevan/ordevan.conf";
  }
  return {};
}

std::string SystemConfigFile() { return "/etc/ordevan/ordevan.conf"; }

bool UsableDirectory(const std::string& directory, bool create) {
  std::error_code ec;
  // The error is not looked at here: a directory that could not be created fails the test below.
  if (create) std::filesystem::create_directories(directory, ec);
  return std::filesystem::is_directory(directory, ec) &&
         access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace ordevan::platform
