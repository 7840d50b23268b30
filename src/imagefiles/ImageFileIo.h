#pragma once
// File helpers of the image files: RAII streams and descriptors, a data file opened without
// blocking, a file that only appears under its name once it is complete, and the image file
// this console wrote, kept open.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <string>

namespace ordevan {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenForReading(const std::string& path);

// Length of a regular file; nothing for anything else.
bool RegularFileLength(const std::string& path, uint64_t& length);

// An open file descriptor (platform/FileCalls.h), closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// Opens a data file for reading. Only a regular file is a data file: a named pipe, a device or
// a directory is refused, and the open itself never blocks (a pipe without a writer would
// block an ordinary open for ever). `length` is the file's length at the open.
FileDescriptor OpenRegularFile(const std::string& path, uint64_t& length);

// Reads up to `size` bytes; fewer only at the end of the file. -1 on a read error.
long long ReadFully(int fd, void* dest, std::size_t size);
// The same from `offset` on, leaving the descriptor's position alone.
long long ReadFullyAt(int fd, void* dest, std::size_t size, uint64_t offset);

// The image file as this console wrote it, kept open from File Open on. The descriptor keeps
// the file (and so its inode number) alive even after another console renames its own image
// over the name, so comparing identities with it cannot be fooled by a reused inode.
struct HeldImageFile {
  FileDescriptor fd;
  uint64_t device = 0;
  uint64_t fileId = 0;
  uint64_t length = 0;
  int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  uint32_t byteSum = 0;  // of all `length` bytes, modulo 2^32
};

// True when the open file `fd` is that very file, unchanged in length and modification time.
bool IsHeldImageFile(const HeldImageFile& held, int fd);

// Written under a temporary name in the same directory and renamed over `path` by Commit, so
// a failed or interrupted write never leaves a partial file under the final name; whatever
// was there before stays until the rename. Destroyed without Commit, it removes the temporary.
// No flush to the platter before the rename: a File Open rewrites the file in every run, so
// it never has to outlive a power cut. It is created for its owner only (0600 less the umask).
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Ok() const { return fd_ && error_ == 0; }
  // Sets aside room for `size` bytes before they are written, where the file system can: a
  // full disk shows at once, and the file gets its space in few, large pieces.
  bool Reserve(uint64_t size);
  bool Write(std::span<const uint8_t> bytes);
  bool Commit();
  // Commit, keeping the file open afterwards; an empty descriptor when the commit failed.
  FileDescriptor CommitAndKeepOpen();
  // The system's error number of the first thing that failed (creating the temporary file,
  // writing, closing or renaming it); 0 while nothing failed.
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Rename();
  void Discard();

  std::string path_;
  std::string tempPath_;
  FileDescriptor fd_;
  int error_ = 0;
};

}  // namespace ordevan
