#include "records/QuotaCount.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <nlohmann/json.hpp>

#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ReplacementFile.h"

namespace ordevan {
namespace {

// One small object per package; a file far larger is not ours.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

using Json = nlohmann::json;

// The file's object: nothing when there is no file, an error when it is damaged.
std::optional<Json> ReadQuotaFile(const std::string& path, bool& missing, std::string& error) {
  missing = false;
  // Not blocking: a FIFO planted under the name must not hold the station up.
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    const int code = errno;
    std::error_code ec;
    if (!std::filesystem::exists(platform::PathFromUtf8(path), ec) && !ec) {
      missing = true;
      return Json::object();
    }
    error = path + ": " + std::strerror(code);
    return std::nullopt;
  }
  std::string text;
  platform::FileStatus st;
  const bool regular = platform::StatFd(fd, st) && st.regular;
  if (regular) {
    text.resize(kMaxFileSize + 1);
    std::size_t got = 0;
    for (long long n; got < text.size() &&
                      (n = platform::ReadFd(fd, text.data() + got, text.size() - got)) > 0;) {
      got += std::size_t(n);
    }
    text.resize(got);
  }
  platform::CloseFd(fd);
  const Json j = regular && text.size() <= kMaxFileSize
                     ? Json::parse(text, nullptr, /*allow_exceptions=*/false)
                     : Json();
  if (!j.is_object()) {
    error = path + " is damaged: it is not the quotas' object; the count cannot go on from it";
    return std::nullopt;
  }
  return j;
}

}  // namespace

QuotaState AnchorQuota(const std::optional<QuotaState>& kept, uint32_t unitSuccess) {
  if (!kept) return {unitSuccess, unitSuccess};
  if (unitSuccess >= kept->unitSuccess) {
    return {kept->used + (unitSuccess - kept->unitSuccess), unitSuccess};
  }
  return {kept->used, unitSuccess};
}

QuotaState CountCycle(const QuotaState& before, uint32_t unitSuccess, uint64_t passed) {
  // A counter lower than before was cleared meanwhile: all it counts since is new.
  const uint64_t counted =
      unitSuccess >= before.unitSuccess ? unitSuccess - before.unitSuccess : unitSuccess;
  return {before.used + std::max(counted, passed), unitSuccess};
}

QuotaCount::QuotaCount(std::string programDirectory, std::string packageSha256, uint64_t quota)
    : path_(std::move(programDirectory) + std::string(kQuotaFileName)),
      package_(std::move(packageSha256)),
      quota_(quota) {}

bool QuotaCount::Begin(uint32_t unitSuccess, std::string& error) {
  bool missing = false;
  const auto file = ReadQuotaFile(path_, missing, error);
  if (!file) return false;
  std::optional<QuotaState> kept;
  if (const auto it = file->find(package_); it != file->end()) {
    if (!it->is_object() || !it->contains("used") || !(*it)["used"].is_number_unsigned() ||
        !it->contains("unit_success") || !(*it)["unit_success"].is_number_unsigned() ||
        (*it)["unit_success"].get<uint64_t>() > UINT32_MAX) {
      error = path_ + " is damaged: the count of this job is not in its form";
      return false;
    }
    kept = QuotaState{(*it)["used"].get<uint64_t>(), uint32_t((*it)["unit_success"].get<uint64_t>())};
  }
  state_ = AnchorQuota(kept, unitSuccess);
  if (!kept) {
    note_ = std::string(missing ? "no count is kept yet" : "this job has no count kept yet") +
            ": every part the unit passed since its counters were last cleared (" +
            std::to_string(unitSuccess) + ") counts";
  } else if (unitSuccess < kept->unitSuccess) {
    note_ = "the unit's counters were cleared since (its success counter was " +
            std::to_string(kept->unitSuccess) + ", now " + std::to_string(unitSuccess) +
            "): the count stays";
  } else if (unitSuccess > kept->unitSuccess) {
    note_ = "the unit passed " + std::to_string(unitSuccess - kept->unitSuccess) +
            " parts since the count was kept: they count";
  }
  return Keep(error);
}

bool QuotaCount::AfterCycle(uint32_t unitSuccess, uint64_t passed, std::string& error) {
  state_ = CountCycle(state_, unitSuccess, passed);
  return Keep(error);
}

bool QuotaCount::Keep(std::string& error) {
  bool missing = false;
  auto file = ReadQuotaFile(path_, missing, error);
  if (!file) return false;
  (*file)[package_] = {{"quota", quota_}, {"used", state_.used}, {"unit_success", state_.unitSuccess}};
  const std::string text = file->dump() + "\n";
  int code = 0;
  std::string why;
  if (!platform::ReplaceFileContents(
          path_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
          platform::Durability::kSynced, code, why)) {
    error = path_ + ": " + why;
    return false;
  }
  return true;
}

}  // namespace ordevan
