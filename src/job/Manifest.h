#pragma once
// The manifest of a sealed job: what the signature covers. UTF-8 text, one "key value" a line,
// LF line ends, the lines in a fixed order and in one form only:
//
//   ordevan-sealed-job 1
//   console 1.22.0
//   signer 0123456789abcdef0123456789abcdef
//   sealed 2025-06-01T12:00:00Z
//   not-before 2025-06-01T00:00:00Z        (optional)
//   not-after 2025-12-31T23:59:59Z         (optional)
//   quota 5000                             (optional)
//   job SIZE SHA256 NAME
//   file SIZE SHA256 NAME                  (one for each data file, none or more)
//
// Times are UTC; SHA256 is 64 lowercase hexadecimal digits; NAME ends the line and may hold
// blanks.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::job {

using Sha256Digest = std::array<uint8_t, 32>;

inline constexpr std::string_view kManifestHeader = "ordevan-sealed-job 1";
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr uint64_t kMaxQuota = 1000000000000ull;

struct ManifestFile {
  std::string name;
  uint64_t size = 0;
  Sha256Digest sha256{};
};

struct Manifest {
  std::string consoleVersion;
  std::string signer;  // the key id
  int64_t sealedAt = 0;  // seconds since 1970, UTC
  std::optional<int64_t> notBefore;
  std::optional<int64_t> notAfter;
  std::optional<uint64_t> quota;
  ManifestFile job;
  std::vector<ManifestFile> files;
};

std::string ManifestText(const Manifest& manifest);
// Nothing when the text is not a manifest in its one form; `error` names the line.
std::optional<Manifest> ParseManifest(std::string_view text, std::string& error);

// "2025-06-01T12:00:00Z"; and back, nothing when the text is not of that form.
std::string UtcTimeText(int64_t seconds);
std::optional<int64_t> ParseUtcTime(std::string_view text);

std::string HexText(std::span<const uint8_t> bytes);
std::optional<Sha256Digest> ParseSha256(std::string_view hex);

}  // namespace ordevan::job
