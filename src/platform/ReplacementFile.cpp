/*
 * Holds the part of the replacement that needs no system calls of its own: buffering, the order of
 * steps and the error state. The constructor creates the temporary, Write gathers bytes, Commit
 * flushes, closes and renames, and the destructor discards what is left. The first failure stays
 * in error_, and every later Write or Commit then returns false.
 */
#include "platform/ReplacementFile.h"

#include <atomic>

#include "platform/System.h"

namespace ordevan::platform {
namespace {

// Shared by the whole process, so two files for one target get different names although their
// process id is the same.
std::atomic<unsigned> temporaryCounter{0};

}  // namespace

ReplacementFile::ReplacementFile(std::string targetPath, Durability durability,
                                 TemporaryNaming naming, FileAccess access)
    : target_(std::move(targetPath)), durability_(durability), naming_(naming), access_(access) {
  buffer_.reserve(kBufferSize);
  CreateTemporary();
}

ReplacementFile::~ReplacementFile() { Discard(); }

std::string ReplacementFile::TemporaryName() const {
  if (naming_ == TemporaryNaming::kFixed) return target_ + ".tmp";
  return target_ + "." + std::to_string(ProcessId()) + "." +
         std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
}

void ReplacementFile::Fail(int code) {
  // Later failures don't replace the first. A code of 0 is stored as -1, because 0 in error_ means
  // that nothing failed.
  if (error_ == 0) error_ = code != 0 ? code : -1;
}

std::string ReplacementFile::ErrorText() const {
  if (error_ == 0) return {};
  if (error_ < 0) return "the file was already completed";
  return SystemErrorText(error_);
}

bool ReplacementFile::Write(std::span<const uint8_t> bytes) {
  if (!Ok()) return false;
  // Held bytes go out first to keep the order. With 60 KiB held and 10 KiB coming, the 60 are
  // written and the 10 buffered; a piece of 64 KiB or more skips the buffer.
  if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
  if (bytes.size() >= kBufferSize) return WriteOut(bytes.data(), bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool ReplacementFile::Write(const std::string& text) {
  return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool ReplacementFile::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool ReplacementFile::Commit() {
  if (done_) {
    Fail(-1);
    return false;
  }
  const bool sync = durability_ == Durability::kSynced;
  // Each step runs only if the one before it succeeded, so a failed write or close never reaches
  // the rename.
  const bool ok =
      Ok() && Flush() && CloseTemporary(sync) && RenameOverTarget(sync);
  if (!ok) Discard();
  done_ = true;
  return ok;
}

void ReplacementFile::Discard() {
  buffer_.clear();
  RemoveTemporary();
}

bool ReplaceFileContents(const std::string& targetPath, std::span<const uint8_t> bytes,
                         Durability durability, int& errorCode, std::string& errorText) {
  ReplacementFile file(targetPath, durability);
  if (file.Write(bytes) && file.Commit()) return true;
  errorCode = file.ErrorCode();
  errorText = file.ErrorText();
  return false;
}

}  // namespace ordevan::platform
