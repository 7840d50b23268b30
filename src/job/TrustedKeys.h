#pragma once
// The public keys a workstation trusts, and what for. Each is a file NAME.pub in one of the
// trusted-key folders: the system's (/etc/ordevan/trusted-keys, %ProgramData%\Ordevan\...) and
// the user's configuration folder's ($XDG_CONFIG_HOME/ordevan/trusted-keys, %APPDATA%\...):
//
//   # comment lines and blank lines
//   purpose = sealed-jobs
//   -----BEGIN PUBLIC KEY-----
//   (the Ed25519 key, as ordevan-cli keygen or openssl pkey -pubout writes it)
//   -----END PUBLIC KEY-----
//
// A key signs only for the purposes its file names (comma-separated words).
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ed25519.h"

namespace ordevan::job {

inline constexpr std::string_view kSealedJobsPurpose = "sealed-jobs";
inline constexpr std::string_view kTrustedKeySuffix = ".pub";
inline constexpr std::size_t kMaxTrustedKeyFile = 16 * 1024;
inline constexpr std::size_t kMaxTrustedKeysPerFolder = 256;

struct TrustedKey {
  std::string id;
  platform::Ed25519PublicKey key{};
  std::vector<std::string> purposes;
  std::string file;  // where it was found
};

struct TrustStore {
  std::vector<std::string> folders;  // looked in, in order
  std::vector<TrustedKey> keys;
  // Files that were not taken, each with why: they trust nothing.
  std::vector<std::string> problems;

  // The entries for this key id (the same key may stand in both folders).
  std::vector<const TrustedKey*> Find(std::string_view id) const;
};

// The system's folder first, then the user's; a folder without a base (no home) is left out.
std::vector<std::string> DefaultTrustedKeyFolders();

// Every NAME.pub of these folders; a folder that does not exist holds no keys.
TrustStore LoadTrustedKeys(const std::vector<std::string>& folders);

// A key's id: the first 16 bytes of the SHA-256 of its 32 bytes, in lowercase hexadecimal.
std::string KeyId(const platform::Ed25519PublicKey& key);

// The text of a trusted-key file for `key`.
std::string TrustedKeyFileText(const platform::Ed25519PublicKey& key,
                               const std::vector<std::string>& purposes,
                               std::string_view comment);

// The key and purposes of a trusted-key file's text; nothing with `error` when it is no such
// file.
bool ParseTrustedKeyFile(std::string_view text, platform::Ed25519PublicKey& key,
                         std::vector<std::string>& purposes, std::string& error);

}  // namespace ordevan::job
