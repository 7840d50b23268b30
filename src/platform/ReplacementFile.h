#pragma once
// A file that appears under its name only once it is complete. It is written under a
// temporary name beside the target (created afresh, never an existing file), then renamed
// over the target by Commit; whatever stood there before stays until that rename. Destroyed
// without a successful Commit, it removes the temporary and leaves the target as it was.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ordevan::platform {

enum class Durability {
  kRenameOnly,  // a file rewritten every run: a power cut may lose the new one, never tear it
  kSynced,      // the file and the rename on the disk before Commit returns
};

enum class TemporaryNaming {
  kUnique,  // a fresh name each time: writers of one folder never meet
  kFixed,   // "<target>.tmp", for the folder's only writer: a crash's leftover is removed first
};

// Who may read the new file. The process's umask applies either way; on Windows the folder's
// access rules do.
enum class FileAccess {
  kShared,     // 0666: the usual mode
  kOwnerOnly,  // 0600: a copy of data its owner may keep from others
};

class ReplacementFile {
 public:
  ReplacementFile(std::string targetPath, Durability durability,
                  TemporaryNaming naming = TemporaryNaming::kUnique,
                  FileAccess access = FileAccess::kShared);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Nothing has failed so far and Commit has not been called.
  bool Ok() const { return error_ == 0 && !done_; }
  bool Write(std::span<const uint8_t> bytes);
  bool Write(const std::string& text);
  // Completes the file and puts it in place. False, with the target untouched, when anything
  // on the way failed.
  bool Commit();

  // The first failure: the system's code (errno, GetLastError) and its text.
  int ErrorCode() const { return error_; }
  std::string ErrorText() const;
  // The temporary's name while it exists, for tests.
  const std::string& TemporaryPath() const { return tempPath_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr int kNameAttempts = 16;

  bool Flush();
  void Fail(int code);
  void Discard();
  // A name beside the target that nobody else uses (the system call makes sure of it).
  std::string TemporaryName() const;

  // The system calls, one per step.
  bool CreateTemporary();
  void RemoveLeftover(const std::string& name);
  bool WriteOut(const uint8_t* bytes, std::size_t count);
  bool CloseTemporary(bool sync);
  bool RenameOverTarget(bool sync);
  void RemoveTemporary();

  std::string target_;
  std::string tempPath_;
  Durability durability_;
  TemporaryNaming naming_;
  FileAccess access_;
  std::vector<uint8_t> buffer_;
  int error_ = 0;
  bool done_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The whole file at once.
bool ReplaceFileContents(const std::string& targetPath, std::span<const uint8_t> bytes,
                         Durability durability, int& errorCode, std::string& errorText);

}  // namespace ordevan::platform
