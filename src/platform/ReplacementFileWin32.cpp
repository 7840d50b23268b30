/*
 * Carries out the file steps with Win32 calls, widening the UTF-8 names just before use.
 * CreateTemporary sets handle_ and tempPath_; closing resets the first and renaming the second, so
 * RemoveTemporary can tell from them what is left to clean up.
 */
#include <windows.h>

#include <algorithm>

#include "platform/ReplacementFile.h"
#include "platform/WideText.h"

namespace ordevan::platform {
namespace {

HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

void ReplacementFile::RemoveLeftover(const std::string& name) {
  const std::wstring wide = Widen(name);
  // The result is ignored because the CREATE_NEW that follows reports a file that is still there.
  if (!wide.empty()) DeleteFileW(wide.c_str());
}

bool ReplacementFile::CreateTemporary() {
  const bool fixed = naming_ == TemporaryNaming::kFixed;
  for (int attempt = 0; attempt < (fixed ? 1 : kNameAttempts); ++attempt) {
    std::string name = TemporaryName();
    if (fixed) RemoveLeftover(name);
    const std::wstring wide = Widen(name);
    if (wide.empty()) {
      Fail(ERROR_INVALID_NAME);
      return false;
    }
    // CREATE_NEW: never open or truncate anything that stands there.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      tempPath_ = std::move(name);
      return true;
    }
    // Only a name already taken is worth another attempt with a fresh one; other errors would just
    // repeat.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  Fail(int(GetLastError()));
  return false;
}

bool ReplacementFile::WriteOut(const uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // WriteFile takes a 32-bit count, so larger blocks go out in pieces of at most 1 GiB.
    const DWORD chunk = DWORD(std::min<std::size_t>(count - done, 1u << 30));
    DWORD put = 0;
    // A call that succeeds without writing anything counts as a failure too, or the loop would
    // never end.
    if (!WriteFile(AsHandle(handle_), bytes + done, chunk, &put, nullptr) || put == 0) {
      Fail(put == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : int(GetLastError()));
      return false;
    }
    done += put;
  }
  return true;
}

bool ReplacementFile::CloseTemporary(bool sync) {
  if (sync && !FlushFileBuffers(AsHandle(handle_))) {
    Fail(int(GetLastError()));
    return false;
  }
  const BOOL closed = CloseHandle(AsHandle(handle_));
  // Reset even when closing failed, so that RemoveTemporary does not close the handle a second
  // time. The handle was opened without sharing, so it must be closed before the rename can work.
  handle_ = nullptr;
  if (!closed) {
    Fail(int(GetLastError()));
    return false;
  }
  return true;
}

bool ReplacementFile::RenameOverTarget(bool sync) {
  const std::wstring from = Widen(tempPath_);
  const std::wstring to = Widen(target_);
  // Write-through: the rename is on the disk when it returns (what a directory sync does on
  // POSIX), so `sync` has nothing left to do here.
  (void)sync;
  if (to.empty() ||
      !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(to.empty() ? ERROR_INVALID_NAME : int(GetLastError()));
    return false;
  }
  tempPath_.clear();
  return true;
}

// Closes before deleting, as the unshared handle would block the deletion. Resetting both fields
// makes a second call harmless, such as the destructor's after a failed Commit.
void ReplacementFile::RemoveTemporary() {
  if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
  if (!tempPath_.empty()) DeleteFileW(Widen(tempPath_).c_str());
  tempPath_.clear();
}

}  // namespace ordevan::platform
