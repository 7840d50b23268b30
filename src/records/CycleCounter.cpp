/*
 * Keeps a station's last cycle number as a small JSON object on the disk. Next reads it through
 * Last, adds one and replaces the file before it returns the number. No count is held in memory,
 * so the file alone carries the state between calls and runs.
 */
#include "records/CycleCounter.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <nlohmann/json.hpp>

#include "platform/Paths.h"
#include "platform/ReplacementFile.h"
#include "platform/System.h"

namespace ordevan {
namespace {

// The file holds one small object; anything larger is not ours.
constexpr std::size_t kMaxFileSize = 4096;

}  // namespace

// The file name is appended as it stands, so programDirectory must end with its separator.
CycleCounter::CycleCounter(std::string programDirectory)
    : path_(std::move(programDirectory) + std::string(kCycleCounterFileName)) {}

std::optional<uint64_t> CycleCounter::Last(std::string& error) const {
  std::FILE* file = platform::OpenFile(path_, "rb");
  if (!file) {
    // The code is fetched first, since the existence check could overwrite it.
    const int code = platform::LastSystemError();
    std::error_code ec;
    if (!std::filesystem::exists(platform::PathFromUtf8(path_), ec) && !ec) return 0;
    error = path_ + ": " + platform::SystemErrorText(code);
    return std::nullopt;
  }
  // One byte more than the limit is asked for: 4097 bytes read mean the file is too large.
  std::string text(kMaxFileSize + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (text.size() > kMaxFileSize || !j.is_object() || !j.contains("last_cycle") ||
      !j["last_cycle"].is_number_unsigned()) {
    error = path_ + " is damaged: it does not say which cycle came last";
    return std::nullopt;
  }
  return j["last_cycle"].get<uint64_t>();
}

std::optional<uint64_t> CycleCounter::Next(std::string& error) {
  const auto last = Last(error);
  // An unreadable count ends here, before anything is overwritten.
  if (!last) return std::nullopt;
  const uint64_t next = *last + 1;
  const std::string text = nlohmann::json{{"last_cycle", next}}.dump() + "\n";
  int code = 0;
  std::string why;
  if (!platform::ReplaceFileContents(
          path_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
          platform::Durability::kSynced, code, why)) {
    error = path_ + ": " + why;
    return std::nullopt;
  }
  return next;
}

}  // namespace ordevan
