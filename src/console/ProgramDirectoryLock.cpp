#include "console/ProgramDirectoryLock.h"

#include <string_view>

#include "platform/FileLock.h"
#include "platform/System.h"

namespace ordevan {
namespace {

// The holder writes its process id into the file, so a refused console can say who has it.
std::string HolderOf(const platform::FileLock& lock) {
  const std::string note = lock.ReadNote(23);
  std::string_view id(note);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.remove_suffix(1);
  if (id.empty()) return {};
  for (char c : id) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(id);
}

}  // namespace

ProgramDirectoryLock::ProgramDirectoryLock(const std::string& directory)
    : lock_(std::make_unique<platform::FileLock>(directory + kProgramDirectoryLockName)) {
  const std::string wayOut =
      "Give each console its own program directory: start this one with --data-dir DIR.";
  switch (lock_->GetState()) {
    case platform::FileLock::State::kHeld:
      // Only a hint for the message below; the lock itself is the file lock.
      lock_->WriteNote(std::to_string(platform::ProcessId()) + "\n");
      return;
    case platform::FileLock::State::kHeldElsewhere: {
      const std::string holder = HolderOf(*lock_);
      refusal_ = "The program directory " + directory + " is in use by another Ordevan console" +
                 (holder.empty() ? std::string() : " (process " + holder + ")") + ".\n" + wayOut;
      break;
    }
    case platform::FileLock::State::kFailed:
      refusal_ = "The program directory " + directory + " cannot be locked for this console (" +
                 lock_->ErrorText() + ").\n" + wayOut;
      break;
  }
  lock_.reset();
}

ProgramDirectoryLock::~ProgramDirectoryLock() = default;

bool ProgramDirectoryLock::Held() const { return lock_ != nullptr; }

}  // namespace ordevan
