#include "records/FileDigest.h"

#include <array>
#include <cstdio>
#include <vector>

#include "platform/Paths.h"
#include "platform/Sha256.h"
#include "platform/System.h"

namespace ordevan {

std::optional<std::string> FileSha256(const std::string& path, std::string& error) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) {
    error = platform::SystemErrorText(platform::LastSystemError());
    return std::nullopt;
  }
  platform::Sha256 hash;
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) hash.Update(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "read error";
    return std::nullopt;
  }
  std::array<uint8_t, 32> digest;
  if (!hash.Finish(digest)) {
    error = "the system's SHA-256 failed";
    return std::nullopt;
  }
  return platform::Sha256Text(digest);
}

}  // namespace ordevan
