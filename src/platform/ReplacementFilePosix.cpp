/*
 * Carries out the steps on one descriptor, fd_, and one name, tempPath_. Each is reset once it
 * stands for nothing more, fd_ at the close and tempPath_ at the rename, so RemoveTemporary can
 * run after any step and undoes just what is left.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/ReplacementFile.h"

namespace ordevan::platform {

void ReplacementFile::RemoveLeftover(const std::string& name) {
  ::unlink(name.c_str());
}

bool ReplacementFile::CreateTemporary() {
  const bool fixed = naming_ == TemporaryNaming::kFixed;
  const mode_t mode = access_ == FileAccess::kOwnerOnly ? 0600 : 0666;
  // A fixed name gets one try, as a second would build the same name; a unique one changes with
  // the counter each time.
  for (int attempt = 0; attempt < (fixed ? 1 : kNameAttempts); ++attempt) {
    std::string name = TemporaryName();
    if (fixed) RemoveLeftover(name);
    // O_EXCL and O_NOFOLLOW: never open, truncate or follow anything that stands there.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      tempPath_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  Fail(errno);
  return false;
}

bool ReplacementFile::WriteOut(const uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n == 0 ? EIO : errno);
      return false;
    }
    // write may take less than it was given: if 10 of 64 bytes went out, the next round sends the
    // other 54.
    done += std::size_t(n);
  }
  return true;
}

bool ReplacementFile::CloseTemporary(bool sync) {
  // The contents must be on the disk before the rename, or a power cut could leave the target's
  // name on an incomplete file.
  if (sync && ::fsync(fd_) != 0) {
    Fail(errno);
    return false;
  }
  // close reports a failed delayed write (a full disk on some file systems).
  const int rc = ::close(fd_);
  // Reset even when close failed: a second close could hit a descriptor that another thread has
  // since been given.
  fd_ = -1;
  if (rc != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool ReplacementFile::RenameOverTarget(bool sync) {
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    return false;
  }
  tempPath_.clear();
  if (sync) {
    // Makes the rename itself durable; the new file is in place either way.
    const std::string dir = std::filesystem::path(target_).parent_path().string();
    // A bare file name has an empty parent path, which stands for the current directory.
    const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      ::fsync(d);
      ::close(d);
    }
  }
  return true;
}

void ReplacementFile::RemoveTemporary() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace ordevan::platform
