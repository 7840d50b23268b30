#pragma once
// An exclusive lock on a file, tried once without waiting and held while the object lives:
// flock on POSIX, LockFileEx on Windows. Both belong to the open file, so two holders in one
// process keep each other out as two processes do. The file can carry a short note from its
// holder (who has it), which a refused opener can read.
#include <cstddef>
#include <string>

namespace ordevan::platform {

class FileLock {
 public:
  enum class State { kHeld, kHeldElsewhere, kFailed };

  // Opens `path`, creating it when missing, and tries the lock. A link planted under the name
  // is not followed (POSIX).
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State GetState() const { return state_; }
  bool Held() const { return state_ == State::kHeld; }
  // The system's text when the file could not be opened or locked.
  const std::string& ErrorText() const { return error_; }

  // The start of the file, at most `maxBytes`; empty when it cannot be read.
  std::string ReadNote(std::size_t maxBytes) const;
  // Replaces what the file holds with `note`; false when it cannot (a read-only open).
  bool WriteNote(const std::string& note);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  State state_ = State::kFailed;
  std::string error_;
};

}  // namespace ordevan::platform
