#include "cli/StandardInput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "job/JobPackage.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ReplacementFile.h"

namespace ordevan::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kStandardInputFd = 0;

bool StepsReadPasswords(const std::vector<job::Step>& steps) {
  for (const job::Step& s : steps) {
    if (!s.spec->passwordLimits.empty()) return true;
  }
  return false;
}

}  // namespace

uint64_t StandardInputDataLimit() { return job::kMaxPackageFileBytes; }

std::optional<std::string> StandardInputConflict(const CommandLine& line,
                                                 const std::vector<job::Step>& steps,
                                                 bool production, bool recordFiles) {
  std::vector<std::string> readers;
  if (line.jobFile && IsStandardInput(*line.jobFile)) readers.push_back("--job -");
  if (line.passwordFile && IsStandardInput(*line.passwordFile)) {
    readers.push_back("--password-file -");
  }
  bool dataFile = false;
  for (const job::Step& s : steps) {
    if (s.spec->kind == job::StepKind::kFile && IsStandardInput(s.args[0])) {
      readers.push_back(std::string(s.spec->name) + " -");
      dataFile = true;
    }
  }
  if (dataFile && production) {
    return "a station or a line reads its data file by name, not from standard input (open -)";
  }
  for (std::size_t i = 1; i < line.tokens.size() && recordFiles; ++i) {
    if (IsStandardInput(line.tokens[i])) readers.push_back(line.tokens[0] + " -");
  }
  if (!readers.empty() && !line.passwordFile && StepsReadPasswords(steps)) {
    readers.push_back("the password steps (without --password-file)");
  }
  if (readers.size() < 2) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == readers.size() ? " and " : ", ") + readers[i];
  }
  return "standard input can be read only once: " + list +
         (readers.size() == 2 ? " both read it" : " all read it");
}

bool ReadStandardInput(uint64_t limit, std::string& bytes, std::string& error) {
  platform::SetStandardInputBinary();
  bytes.clear();
  char buffer[64 * 1024];
  for (;;) {
    const long long n = platform::ReadFd(kStandardInputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read standard input: " + std::string(std::strerror(errno));
      return false;
    }
    if (n == 0) return true;
    if (bytes.size() + uint64_t(n) > limit) {
      bytes.clear();
      error = "standard input holds more than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes.append(buffer, std::size_t(n));
  }
}

StandardInputCopy::~StandardInputCopy() {
  if (directory_.empty()) return;
  std::error_code ec;
  fs::remove_all(platform::PathFromUtf8(directory_), ec);
}

bool StandardInputCopy::Make(std::string& error) {
  std::string bytes;
  if (!ReadStandardInput(StandardInputDataLimit(), bytes, error)) return false;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (!ec) {
    directory_ = platform::CreateScratchDirectory(platform::Utf8FromPath(base / "ordevan-stdin"));
  }
  if (directory_.empty()) {
    error = "no private folder for the data file from standard input could be made";
    return false;
  }
  const std::string path = platform::Utf8FromPath(platform::PathFromUtf8(directory_) / "stdin");
  platform::ReplacementFile file(path, platform::Durability::kRenameOnly,
                                 platform::TemporaryNaming::kUnique,
                                 platform::FileAccess::kOwnerOnly);
  if (!file.Write(bytes) || !file.Commit()) {
    error = "the data file from standard input could not be kept: " + file.ErrorText();
    return false;
  }
  path_ = path;
  return true;
}

}  // namespace ordevan::cli
