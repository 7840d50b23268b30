#pragma once
// File helpers of the image files: RAII streams and a file that only appears under its name
// once it is complete.
#include <cstdint>
#include <cstdio>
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

// Written under a temporary name in the same directory and renamed over `path` by Commit, so
// a failed or interrupted write never leaves a partial file under the final name; whatever
// was there before stays until the rename. Destroyed without Commit, it removes the temporary.
// No flush to the platter before the rename: a File Open rewrites the file in every run, so
// it never has to outlive a power cut.
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Ok() const { return file_ != nullptr && ok_; }
  bool Write(std::span<const uint8_t> bytes);
  bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  bool ok_ = true;
};

// Copies `source` to `path` through a PendingFile. Fails, writing nothing under `path`, when
// the source holds more than `maxBytes`.
bool CopyFileReplacing(const std::string& source, const std::string& path, uint64_t maxBytes);

}  // namespace ordevan
