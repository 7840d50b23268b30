/*
 * Gives Windows files the descriptor and errno conventions of POSIX. Paths are widened and opened
 * with CreateFileW, then the handle is wrapped in a C runtime descriptor; locking and status calls
 * fetch the handle back from it. Failures of Win32 calls pass through Fail, which turns the
 * thread's last error into errno, while runtime calls such as _read set errno themselves.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/FileCalls.h"
#include "platform/WideText.h"

namespace ordevan::platform {
namespace {

// Several Windows errors share one errno, so a sharing or lock violation looks like a denied
// access, and a code not listed becomes EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

// Must run straight after the failed call, before another Win32 call can replace the last error.
// The constant false lets callers write `return Fail()`.
bool Fail() {
  errno = ErrnoOf(GetLastError());
  return false;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// FILETIME counts from 1601. For example, 116444736015000000 ticks give 1 second and 500000000
// nanoseconds. Before 1970 the seconds are negative while the nanoseconds still count forward from
// them.
int64_t UnixSeconds(const FILETIME& t, long& nanoseconds) {
  const uint64_t ticks = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;  // 100 ns
  constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
  nanoseconds = long((ticks % 10000000ull) * 100);
  return int64_t(ticks / 10000000ull) - int64_t(kTicksTo1970 / 10000000ull);
}

bool FillFromHandle(HANDLE h, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail();
  status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.directory && GetFileType(h) == FILE_TYPE_DISK;
  status.length = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  // Wine reports the volume's serial number for some handles and 0 for others on the same
  // file; the files compared are always in one directory, so the file index alone tells them.
  status.device = 0;
  status.fileId = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  status.modifiedSeconds = UnixSeconds(info.ftLastWriteTime, status.modifiedNanoseconds);
  return true;
}

}  // namespace

int OpenFd(const std::string& utf8Path, unsigned flags, int /*mode*/) {
  const std::wstring wide = Widen(utf8Path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & kOpenWrite) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // The order matters: with create, exclusive wins over truncate, so an existing file is refused
  // rather than emptied. Without create, exclusive has no effect.
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) {
    disposition = CREATE_NEW;
  } else if ((flags & kOpenCreate) && (flags & kOpenTruncate)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & kOpenCreate) {
    disposition = OPEN_ALWAYS;
  } else if (flags & kOpenTruncate) {
    disposition = TRUNCATE_EXISTING;
  }
  // Backup semantics let a directory open for reading, so the caller can tell it from a file.
  const DWORD attributes =
      FILE_ATTRIBUTE_NORMAL | ((flags & kOpenWrite) ? 0 : FILE_FLAG_BACKUP_SEMANTICS);
  // Sharing deletion lets the file be renamed or removed while this descriptor is open, closer to
  // POSIX behaviour.
  HANDLE h = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail();
    return -1;
  }
  int how = _O_BINARY | _O_NOINHERIT;
  if (!(flags & kOpenWrite)) how |= _O_RDONLY;
  if (flags & kOpenAppend) how |= _O_APPEND;
  // On success the descriptor owns the handle and _close closes both. On failure the handle is
  // still ours and must be closed here.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), how);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

int CloseFd(int fd) { return _close(fd); }

void SetStandardInputBinary() { _setmode(0, _O_BINARY); }

long long ReadFd(int fd, void* dest, std::size_t size) {
  // _read takes an unsigned count but returns an int, so one call is capped at 1 GiB. A request
  // for 3 GiB returns at most 1 GiB, and the caller must ask again for the rest.
  return _read(fd, dest, unsigned(size > 0x40000000u ? 0x40000000u : size));
}

long long WriteFd(int fd, const void* bytes, std::size_t size) {
  return _write(fd, bytes, unsigned(size > 0x40000000u ? 0x40000000u : size));
}

// Emulates a positioned read by seeking, reading and seeking back. The position belongs to the
// descriptor, so no other thread may use it during the call.
long long ReadFdAt(int fd, void* dest, std::size_t size, uint64_t offset) {
  const long long was = _lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(fd, (long long)offset, SEEK_SET) < 0) return -1;
  const long long n = ReadFd(fd, dest, size);
  // The seek back may change errno, which must still describe the read.
  const int error = errno;
  _lseeki64(fd, was, SEEK_SET);
  errno = error;
  return n;
}

bool TruncateFd(int fd, uint64_t length) { return _chsize_s(fd, (long long)length) == 0; }

// Nothing is reserved, so a full disk shows only when the data is written.
bool ReserveFd(int, uint64_t) { return true; }

bool SyncFd(int fd) { return _commit(fd) == 0; }

bool SyncFdData(int fd) { return _commit(fd) == 0; }

void SyncDirectory(const std::string&) {}

// Waits until the lock is free. The range starts at offset 0 and has the largest length, so it
// covers the whole file; while it is held, reads and writes through other handles fail.
bool LockFdExclusive(int fd) {
  OVERLAPPED at{};
  if (!LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
    return Fail();
  }
  return true;
}

void UnlockFd(int fd) {
  OVERLAPPED at{};
  // The range must match the locked one exactly, or nothing is released.
  UnlockFileEx(HandleOf(fd), 0, MAXDWORD, MAXDWORD, &at);
}

bool StatFd(int fd, FileStatus& status) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return FillFromHandle(h, status);
}

bool StatPath(const std::string& utf8Path, FileStatus& status) {
  const std::wstring wide = Widen(utf8Path);
  if (wide.empty()) {
    errno = ENOENT;
    return false;
  }
  // Access 0 is enough to query attributes, so a file whose contents may not be read can still be
  // inspected. Backup semantics are needed to open a directory.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail();
  const bool ok = FillFromHandle(h, status);
  CloseHandle(h);
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  const std::wstring a = Widen(from);
  const std::wstring b = Widen(to);
  if (a.empty() || b.empty()) {
    errno = ENOENT;
    return false;
  }
  // Without the replace flag an existing target would make the move fail, unlike rename on POSIX.
  if (!MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING)) return Fail();
  return true;
}

bool RemoveFile(const std::string& utf8Path) {
  const std::wstring wide = Widen(utf8Path);
  if (wide.empty() || !DeleteFileW(wide.c_str())) return wide.empty() ? false : Fail();
  return true;
}

// The Microsoft gmtime_s takes the result first and returns 0 on success.
bool UtcTime(std::time_t when, std::tm& out) { return gmtime_s(&out, &when) == 0; }

bool LocalTime(std::time_t when, std::tm& out, long& offsetSeconds) {
  if (localtime_s(&out, &when) != 0) return false;
  // The local clock read as if it were UTC, less the instant itself.
  std::tm copy = out;
  // One hour east of UTC, instant 0 reads 01:00 locally, which gives 3600 here and an offset of
  // 3600. _mkgmtime normalises its argument, hence the copy.
  const std::time_t asUtc = _mkgmtime(&copy);
  offsetSeconds = asUtc == std::time_t(-1) ? 0 : long(asUtc - when);
  return true;
}

std::string HostName() {
  wchar_t name[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  // On success `size` holds the length without the terminating zero.
  return Narrow(std::wstring_view(name, size));
}

}  // namespace ordevan::platform
