// SHA-256 by nettle (Debian's nettle-dev).
#include "records/FileDigest.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <vector>

#include "platform/Paths.h"
#include "platform/System.h"

namespace ordevan {

std::optional<std::string> FileSha256(const std::string& path, std::string& error) {
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) {
    error = platform::SystemErrorText(platform::LastSystemError());
    return std::nullopt;
  }
  sha256_ctx context;
  sha256_init(&context);
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) sha256_update(&context, n, chunk.data());
    if (n < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "read error";
    return std::nullopt;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace ordevan
