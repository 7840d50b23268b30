/*
 * Finds the directories through the environment first and the shell's known folders second, and
 * tests a directory by making a file in it. Paths are wide strings inside and become UTF-8 only on
 * return.
 */
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/Paths.h"
#include "platform/ProgramDirectory.h"
#include "platform/WideText.h"

namespace ordevan::platform {
namespace {

// The first call gives the size with the terminating null, the second the length without it: for a
// five-character value n is 6 and got is 5. When got reaches n the value grew between the calls,
// and it counts as unset.
std::wstring Environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
  if (got == 0 || got >= n) return {};
  value.resize(got);
  return value;
}

// Together with the process id this gives each probe its own name, as CREATE_NEW would fail on a
// name still in use by another thread.
std::atomic<unsigned> probeCounter{0};

}  // namespace

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off. The buffer then doubles from
    // 260 up to 33280 characters, and a path that does not fit even there gives an empty result.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  return Utf8FromPath(std::filesystem::path(path).parent_path());
}

std::string UserDataDirectory() {
  std::wstring base = Environment(L"LOCALAPPDATA");
  if (base.empty()) {
    wchar_t* known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK) base = known;
    // The string has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(known);
  }
  if (base.empty()) return {};
  return Utf8FromPath(std::filesystem::path(base) / L"Ordevan");
}

namespace {

// The variable takes precedence, and the known folder is asked only when it is unset or empty.
std::string ConfigFileUnder(const wchar_t* variable, const KNOWNFOLDERID& folder) {
  std::wstring base = Environment(variable);
  if (base.empty()) {
    wchar_t* known = nullptr;
    if (SHGetKnownFolderPath(folder, 0, nullptr, &known) == S_OK) base = known;
    CoTaskMemFree(known);
  }
  if (base.empty()) return {};
  return Utf8FromPath(std::filesystem::path(base) / L"Ordevan" / L"ordevan.conf");
}

}  // namespace

std::string UserConfigFile() { return ConfigFileUnder(L"APPDATA", FOLDERID_RoamingAppData); }

std::string SystemConfigFile() { return ConfigFileUnder(L"ProgramData", FOLDERID_ProgramData); }

bool UsableDirectory(const std::string& directory, bool create) {
  const std::filesystem::path dir = PathFromUtf8(directory);
  std::error_code ec;
  if (create) std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return false;
  // Access rights on Windows are lists that only an attempt answers (a Program Files folder
  // looks writable until a file is made there): make a file that vanishes when closed.
  const std::wstring probe = (dir / (L"ordevan-probe-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(probeCounter++) + L".tmp"))
                                 .wstring();
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace ordevan::platform
