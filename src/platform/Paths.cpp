/*
 * Converts between UTF-8 text and file system paths and opens C streams by UTF-8 name. Both
 * conversions go through char8_t strings, which std::filesystem reads as UTF-8 on every system.
 */
#include "platform/Paths.h"

#ifdef _WIN32
#include "platform/WideText.h"
#endif

namespace ordevan::platform {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string WithSeparator(const std::string& directory) {
  // Empty stays empty: adding a separator would turn it into the root directory.
  if (directory.empty()) return directory;
  const char last = directory.back();
  // On Windows a closing '/' counts too, so "C:/data/" stays as it is.
  if (last == kPathSeparator || last == '/') return directory;
  return directory + kPathSeparator;
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
#ifdef _WIN32
  const std::wstring path = Widen(utf8Path);
  const std::wstring wideMode = Widen(mode);
  if (path.empty() || wideMode.empty()) return nullptr;
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(utf8Path.c_str(), mode);
#endif
}

}  // namespace ordevan::platform
