#include <windows.h>

#include "platform/FileLock.h"
#include "platform/System.h"
#include "platform/WideText.h"

namespace ordevan::platform {
namespace {

// Windows locks are mandatory: a locked byte cannot be read by anybody else. The lock sits
// far past the note, so a refused opener can still read who holds it.
constexpr DWORD kLockOffsetHigh = 1;

HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

FileLock::FileLock(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) {
    error_ = SystemErrorText(ERROR_INVALID_NAME);
    return;
  }
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Another user's lock file in a shared directory: a lock needs only read access.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    error_ = SystemErrorText(int(GetLastError()));
    return;
  }
  handle_ = h;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    state_ = State::kHeld;
  } else if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
    state_ = State::kHeldElsewhere;
  } else {
    error_ = SystemErrorText(int(GetLastError()));
  }
}

FileLock::~FileLock() {
  // Closing releases the lock; the file stays, as on POSIX.
  if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
}

std::string FileLock::ReadNote(std::size_t maxBytes) const {
  if (handle_ == nullptr) return {};
  std::string note(maxBytes, '\0');
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), note.data(), DWORD(maxBytes), &got, &at)) got = 0;
  note.resize(got);
  return note;
}

bool FileLock::WriteNote(const std::string& note) {
  if (handle_ == nullptr) return false;
  HANDLE h = AsHandle(handle_);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return false;
  OVERLAPPED at{};
  DWORD put = 0;
  return WriteFile(h, note.data(), DWORD(note.size()), &put, &at) && put == note.size();
}

}  // namespace ordevan::platform
