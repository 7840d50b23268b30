#include "imagefiles/ImageFileIo.h"

#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace ordevan {

FilePtr OpenForReading(const std::string& path) {
  return FilePtr(std::fopen(path.c_str(), "rb"));
}

bool RegularFileLength(const std::string& path, uint64_t& length) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  length = size;
  return true;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  std::random_device seed;
  std::mt19937_64 random(uint64_t(seed()) << 32 | seed());
  for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    tempPath_ = path_ + suffix;
    // "x": never reuse or clobber somebody else's file of that name.
    file_ = std::fopen(tempPath_.c_str(), "wbx");
  }
  if (file_ == nullptr) tempPath_.clear();
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Write(std::span<const uint8_t> bytes) {
  if (!Ok()) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    ok_ = false;
  }
  return ok_;
}

bool PendingFile::Commit() {
  if (file_ == nullptr) return false;
  const bool flushed = ok_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    ok_ = false;
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tempPath_, path_, ec);
  if (ec) {
    ok_ = false;
    Discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

void PendingFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(tempPath_, ec);
    tempPath_.clear();
  }
}

bool CopyFileReplacing(const std::string& source, const std::string& path, uint64_t maxBytes) {
  FilePtr in = OpenForReading(source);
  if (!in) return false;
  PendingFile out(path);
  if (!out.Ok()) return false;
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t copied = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n == 0) break;
    copied += n;
    if (copied > maxBytes) return false;
    if (!out.Write({buffer.data(), n})) return false;
  }
  if (std::ferror(in.get())) return false;
  return out.Commit();
}

}  // namespace ordevan
