#pragma once
// The descriptor calls the core's files make, the same on every system: POSIX descriptors on
// POSIX; on Windows the C runtime's descriptors over handles opened with CreateFileW, which
// share delete access (so a name can be renamed over a file still held open, as on POSIX).
// Failures set errno, as the POSIX calls do.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace ordevan::platform {

enum FileOpenFlag : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenReadWrite = kOpenRead | kOpenWrite,
  kOpenCreate = 1u << 2,
  kOpenExclusive = 1u << 3,  // with kOpenCreate: fail when the name is taken
  kOpenAppend = 1u << 4,
  kOpenTruncate = 1u << 5,
  // The open itself does not wait (a FIFO without a writer); the descriptor blocks afterwards.
  kOpenNoWait = 1u << 6,
  kOpenNoFollow = 1u << 7,  // a link planted under the name is refused (POSIX)
};

// A descriptor, close-on-exec and never a controlling terminal; -1 when it fails.
int OpenFd(const std::string& utf8Path, unsigned flags, int mode = 0666);
int CloseFd(int fd);
// Standard input, descriptor 0, as bytes: Windows would otherwise turn CR LF into LF.
void SetStandardInputBinary();
// As read(2) and write(2): the count, 0 at the end, -1 on an error (EINTR included).
long long ReadFd(int fd, void* dest, std::size_t size);
long long WriteFd(int fd, const void* bytes, std::size_t size);
// Reads at `offset`, leaving the descriptor's position alone.
long long ReadFdAt(int fd, void* dest, std::size_t size, uint64_t offset);
bool TruncateFd(int fd, uint64_t length);
// Sets aside room for `length` bytes where the file system can; false only for a lack of room
// (a file system that cannot reserve just gets written).
bool ReserveFd(int fd, uint64_t length);
// What was written reaches the disk: with the file's times, or the data alone.
bool SyncFd(int fd);
bool SyncFdData(int fd);
// The directory's entries reach the disk (a rename in it); nothing to do on Windows.
void SyncDirectory(const std::string& utf8Path);
// An exclusive lock on the whole file, waited for; and its release.
bool LockFdExclusive(int fd);
void UnlockFd(int fd);

struct FileStatus {
  bool regular = false;
  bool directory = false;
  uint64_t length = 0;
  // Which file it is: the same pair for the same file, as long as it exists.
  uint64_t device = 0;
  uint64_t fileId = 0;
  int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
};
bool StatFd(int fd, FileStatus& status);
// Follows a link; false with errno set when there is nothing under the name.
bool StatPath(const std::string& utf8Path, FileStatus& status);

// A new file of our own beside `path` (its name and a random suffix), open for reading and
// writing; -1 with errno set when none can be made.
int CreateFileBeside(const std::string& path, std::string& tempPath, int mode = 0600);

// A new directory of our own, `prefix` and a random suffix; its path, or empty when none can be
// made.
std::string CreateScratchDirectory(const std::string& prefix);

// rename(2): replaces a file already under `to`.
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& utf8Path);

// The broken-down times of `when`; the local one with its offset east of UTC in seconds.
bool UtcTime(std::time_t when, std::tm& out);
bool LocalTime(std::time_t when, std::tm& out, long& offsetSeconds);

// This machine's name, empty when the system does not say.
std::string HostName();

}  // namespace ordevan::platform
