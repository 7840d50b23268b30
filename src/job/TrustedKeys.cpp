/*
 * Reads public keys and the purposes each is trusted for from key files, and writes the text of
 * such a file. LoadTrustedKeys goes through the folders in the order given, has
 * ParseTrustedKeyFile read each file it picks, and gathers the keys in a TrustStore. A folder or
 * file that can't be used adds a line to the store's problems and the rest still load. Find then
 * looks keys up by the id that KeyId derives from the key itself.
 */
#include "job/TrustedKeys.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "job/FileBytes.h"
#include "job/Manifest.h"
#include "platform/Paths.h"
#include "platform/ProgramDirectory.h"
#include "platform/Sha256.h"

namespace ordevan::job {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";

// Taking \r off as well lets files with Windows line ends parse.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// 1 to 32 characters. Spaces, commas and = are outside the set, so a word can't be mistaken for
// part of the list around it.
bool IsPurposeWord(std::string_view word) {
  return !word.empty() && word.size() <= 32 &&
         word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

// Gives "/a/trusted-keys" for "/a/config". Without the test for empty, no configuration file would
// yield the relative path "trusted-keys", which means the current directory.
std::string FolderBeside(const std::string& configFile) {
  if (configFile.empty()) return {};
  return platform::Utf8FromPath(platform::PathFromUtf8(configFile).parent_path() / "trusted-keys");
}

}  // namespace

// Returns every match, in load order. The pointers point into keys, so they hold only while the
// store lives and its keys are unchanged.
std::vector<const TrustedKey*> TrustStore::Find(std::string_view id) const {
  std::vector<const TrustedKey*> found;
  for (const TrustedKey& k : keys) {
    if (k.id == id) found.push_back(&k);
  }
  return found;
}

std::vector<std::string> DefaultTrustedKeyFolders() {
  std::vector<std::string> folders;
  for (const std::string& folder :
       {FolderBeside(platform::SystemConfigFile()), FolderBeside(platform::UserConfigFile())}) {
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

// The id is the first 16 of the SHA-256's 32 bytes, as text; it is empty if the hash can't be
// finished.
std::string KeyId(const platform::Ed25519PublicKey& key) {
  platform::Sha256 hash;
  hash.Update(key.data(), key.size());
  Sha256Digest digest{};
  if (!hash.Finish(digest)) return {};
  return HexText(std::span<const uint8_t>(digest.data(), 16));
}

// Writes what ParseTrustedKeyFile reads: purposes "a" and "b" become "purpose = a, b". The comment
// must be a single line, since only its start gets a #. The key id line is for people; loading
// works the id out again from the key.
std::string TrustedKeyFileText(const platform::Ed25519PublicKey& key,
                               const std::vector<std::string>& purposes,
                               std::string_view comment) {
  std::string text;
  if (!comment.empty()) text += "# " + std::string(comment) + "\n";
  text += "# key id " + KeyId(key) + "\n";
  std::string list;
  for (const std::string& p : purposes) list += (list.empty() ? "" : ", ") + p;
  text += "purpose = " + list + "\n";
  return text + platform::PublicKeyToPem(key);
}

// The key is set only on success, but purposes may already hold words when this fails, so the
// caller must drop them then.
bool ParseTrustedKeyFile(std::string_view text, platform::Ed25519PublicKey& key,
                         std::vector<std::string>& purposes, std::string& error) {
  purposes.clear();
  const std::size_t pem = text.find(kPemBegin);
  if (pem == std::string_view::npos) {
    error = "no \"" + std::string(kPemBegin) + "\"";
    return false;
  }
  bool purposeSeen = false;
  for (std::size_t at = 0; at < pem;) {
    std::size_t end = text.find('\n', at);
    // The last line before the PEM block ends at the block at the latest. Then at becomes pem + 1
    // and the loop stops.
    if (end == std::string_view::npos || end > pem) end = pem;
    const std::string_view line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)) != "purpose" ||
        purposeSeen) {
      error = "a line that is no comment and no single \"purpose = ...\"";
      return false;
    }
    purposeSeen = true;
    std::string_view list = line.substr(equals + 1);
    // "a, b" gives the words a and b. An empty word, as in "a,,b", is refused, but a comma at the
    // very end leaves an empty rest and is accepted.
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view word = Trimmed(list.substr(0, comma));
      if (!IsPurposeWord(word)) {
        error = "a purpose that is not a word of a-z, 0-9 and -";
        return false;
      }
      purposes.emplace_back(word);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  // Also reached by "purpose =" with nothing after it, which passes the loop above without adding
  // a word.
  if (purposes.empty()) {
    error = "no \"purpose = ...\" line: the key would be trusted for nothing";
    return false;
  }
  const auto parsed = platform::PublicKeyFromPem(text.substr(pem), error);
  if (!parsed) return false;
  key = *parsed;
  return true;
}

TrustStore LoadTrustedKeys(const std::vector<std::string>& folders) {
  TrustStore store;
  store.folders = folders;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(platform::PathFromUtf8(folder), ec);
    if (ec) {
      // A folder that doesn't exist is normal and goes unreported; other errors, such as denied
      // access, are noted.
      if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        store.problems.push_back(folder + ": " + ec.message());
      }
      continue;
    }
    std::vector<fs::path> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path path = it->path();
      if (platform::Utf8FromPath(path.filename()).ends_with(kTrustedKeySuffix)) {
        files.push_back(path);
      }
    }
    if (ec) store.problems.push_back(folder + ": " + ec.message());
    // Directory order is unspecified. Sorting makes both the order of the keys and the choice of
    // files kept under the limit the same on each run.
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxTrustedKeysPerFolder) {
      store.problems.push_back(folder + ": more than " + std::to_string(kMaxTrustedKeysPerFolder) +
                               " key files; only the first are read");
      files.resize(kMaxTrustedKeysPerFolder);
    }
    for (const fs::path& path : files) {
      const std::string name = platform::Utf8FromPath(path);
      std::vector<uint8_t> bytes;
      std::string error;
      if (ReadFileBytes(name, kMaxTrustedKeyFile, bytes, error) != FileRead::kRead) {
        store.problems.push_back(error);
        continue;
      }
      TrustedKey k;
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (!ParseTrustedKeyFile(text, k.key, k.purposes, error)) {
        store.problems.push_back(name + ": " + error);
        continue;
      }
      // The id comes from the key just parsed, so an id written in the file's comments has no
      // effect.
      k.id = KeyId(k.key);
      k.file = name;
      store.keys.push_back(std::move(k));
    }
  }
  return store;
}

}  // namespace ordevan::job
