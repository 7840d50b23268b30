#include "records/CycleCounter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <span>
#include <nlohmann/json.hpp>

#include "platform/FileCalls.h"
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
  // Opened without a wait and read only when it is a regular file: a FIFO planted under the
  // name would hang the station before its first cycle.
  const int fd = platform::OpenFd(path_, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    const int code = errno;
    std::error_code ec;
    if (!std::filesystem::exists(platform::PathFromUtf8(path_), ec) && !ec) return 0;
    error = path_ + ": " + std::strerror(code);
    return std::nullopt;
  }
  std::string text;
  platform::FileStatus st;
  const bool regular = platform::StatFd(fd, st) && st.regular;
  if (regular) {
    text.resize(kMaxFileSize + 1);
    std::size_t got = 0;
    for (long long n; got < text.size() && (n = platform::ReadFd(fd, text.data() + got,
                                                                 text.size() - got)) > 0;) {
      got += std::size_t(n);
    }
    text.resize(got);
  }
  platform::CloseFd(fd);
  auto damaged = [&](const std::string& why) -> std::optional<uint64_t> {
    error = path_ + " is damaged: " + why;
    return std::nullopt;
  };
  if (!regular) return damaged("it is not a regular file");
  // A key given twice would be read as its last value, and the numbers could go backwards.
  std::set<std::string> keys;
  std::optional<std::string> twice;
  const nlohmann::json::parser_callback_t noteKeys =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second && !twice) {
          twice = parsed.get<std::string>();
        }
        return true;
      };
  const nlohmann::json j =
      nlohmann::json::parse(text, noteKeys, /*allow_exceptions=*/false);
  if (text.size() > kMaxFileSize || !j.is_object() || !j.contains("last_cycle") ||
      !j["last_cycle"].is_number_unsigned()) {
    return damaged("it does not say which cycle came last");
  }
  if (twice) return damaged("it holds \"" + *twice + "\" twice");
  const uint64_t last = j["last_cycle"].get<uint64_t>();
  // The next number would wrap around to 0.
  if (last == std::numeric_limits<uint64_t>::max()) {
    return damaged("its last cycle " + std::to_string(last) + " leaves no number for the next");
  }
  return last;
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
