#pragma once
// One console per program directory: the image file, the device list and the hex output there
// have fixed names, so a second console on the same directory would read and replace the
// first one's files. The lock is a file in the directory, held with flock for as long as this
// object lives; flock belongs to the open file, so it also keeps apart two consoles of one
// process.
#include <string>

namespace ordevan {

inline constexpr char kProgramDirectoryLockName[] = "ordevan.lock";

class ProgramDirectoryLock {
 public:
  // Tries once, without waiting. `directory` ends with its separator.
  explicit ProgramDirectoryLock(const std::string& directory);
  ~ProgramDirectoryLock();
  ProgramDirectoryLock(const ProgramDirectoryLock&) = delete;
  ProgramDirectoryLock& operator=(const ProgramDirectoryLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Why it is not held, for the operator: names the directory and the way out.
  const std::string& Refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  std::string refusal_;
};

}  // namespace ordevan
