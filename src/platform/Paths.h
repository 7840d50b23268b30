#pragma once
// Paths are UTF-8 text in the program. std::filesystem would read a narrow string in the
// system's code page on Windows, so every conversion goes through here.
#include <cstdio>
#include <filesystem>
#include <string>

namespace ordevan::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// `directory` with the separator at its end, as the program directory is kept.
std::string WithSeparator(const std::string& directory);

// fopen for a UTF-8 path (_wfopen on Windows); nullptr when it cannot be opened.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

}  // namespace ordevan::platform
