#pragma once
// One console per program directory: the image file, the device list and the hex output there
// have fixed names, so a second console on the same directory would read and replace the
// first one's files. The lock is a file in the directory, held for as long as this object
// lives; the lock belongs to the open file, so it also keeps apart two consoles of one process.
#include <memory>
#include <string>

namespace ordevan {

namespace platform {
class FileLock;
}

inline constexpr char kProgramDirectoryLockName[] = "ordevan.lock";

class ProgramDirectoryLock {
 public:
  // Tries once, without waiting. `directory` ends with its separator.
  explicit ProgramDirectoryLock(const std::string& directory);
  ~ProgramDirectoryLock();
  ProgramDirectoryLock(const ProgramDirectoryLock&) = delete;
  ProgramDirectoryLock& operator=(const ProgramDirectoryLock&) = delete;

  bool Held() const;
  // Why it is not held, for the operator: names the directory and the way out.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::unique_ptr<platform::FileLock> lock_;
  std::string refusal_;
};

}  // namespace ordevan
