/*
 * Keeps the production mode lock and the last shift as JSON objects in the program directory, and
 * hashes job files so that a change since the lock was set can be told. Reads go through
 * ReadSmallFile, which bounds the size and tells a missing file from a failed one, then through
 * ParseObject and a check of each field. Writes go through WriteJson, which replaces the file's
 * whole content. Bad content is treated in two ways: ReadProductionMode reports it as damage,
 * while ReadLastShift just leaves names empty. Nothing is remembered between calls.
 */
#include "window/ProductionModeFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <vector>

#include "config/Configuration.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ReplacementFile.h"
#include "platform/Sha256.h"

namespace ordevan::ui {
namespace {

// A record holds two names and a path: anything larger is not ours.
constexpr std::size_t kMaxRecordFile = 16 * 1024;
// Job files are a few lines of steps.
constexpr uint64_t kMaxJobFile = 16 * 1024 * 1024;
// Bounds both the numbers ReadProductionMode accepts and the loop in WriteProductionMode. The
// message about an empty socket spells out "1 to 8", so it has to change together with this.
constexpr int kSocketCount = 8;

// Missing is kept apart from failed because ReadProductionMode takes the first as no lock and the
// second as a damaged one.
enum class SmallRead { kOk, kMissing, kFailed };

// Opened without a wait and read only when it is a regular file: a FIFO planted under the name
// would hang the window's start.
SmallRead ReadSmallFile(const std::string& path, std::size_t limit, std::string& text,
                        std::string& error) {
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    // Saved at once, since the exists() call below may overwrite errno.
    const int code = errno;
    std::error_code ec;
    // Missing only when the lookup itself worked and found nothing. If the lookup fails too, the
    // file may well be there, so that counts as a failed read.
    if (!std::filesystem::exists(platform::PathFromUtf8(path), ec) && !ec) return SmallRead::kMissing;
    error = std::strerror(code);
    return SmallRead::kFailed;
  }
  platform::FileStatus st;
  const bool regular = platform::StatFd(fd, st) && st.regular;
  text.clear();
  bool failed = false;
  if (regular) {
    // One byte more than the limit shows an oversized file without reading it all: with a limit of
    // 16384 the buffer is 16385, a file of 16384 bytes passes, and a longer one fills the buffer
    // and is refused below.
    text.resize(limit + 1);
    std::size_t got = 0;
    for (;;) {
      if (got == text.size()) break;
      const long long n = platform::ReadFd(fd, text.data() + got, text.size() - got);
      // A read broken off by a signal has not failed; it is tried again at the same offset.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    text.resize(got);
  }
  // Closing the file may change errno, so the read's code is kept first.
  const int code = errno;
  platform::CloseFd(fd);
  if (!regular) {
    error = "it is not a regular file";
    return SmallRead::kFailed;
  }
  if (failed) {
    error = std::strerror(code);
    return SmallRead::kFailed;
  }
  if (text.size() > limit) {
    error = "it is larger than " + std::to_string(limit) + " bytes";
    return SmallRead::kFailed;
  }
  return SmallRead::kOk;
}

// Parsed with every key seen once: a key given twice would be taken at its last value.
nlohmann::json ParseObject(const std::string& text, std::string& twice) {
  std::set<std::string> keys;
  // The parser calls this for each key; depth 1 is the outermost object, so keys of nested objects
  // are not compared. For {"lot": "A", "lot": "B"} the second insert fails and twice becomes
  // "lot". Only the first repeated key is kept for the message.
  const nlohmann::json::parser_callback_t noteKeys =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second && twice.empty()) {
          twice = parsed.get<std::string>();
        }
        return true;
      };
  // Text that is not JSON gives a discarded value instead of an exception. Its is_object() is
  // false, so the callers' first test covers it.
  return nlohmann::json::parse(text, noteKeys, /*allow_exceptions=*/false);
}

// Upper-case digits are refused because JobChangedSince compares the digests as plain text.
bool IsSha256Text(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool WriteJson(const std::string& path, const nlohmann::json& j, std::string& error) {
  std::string text;
  try {
    text = j.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    // Only a text that is not UTF-8 stops the dump; the names are checked before they come here.
    error = "a path or name in it is not UTF-8 text";
    return false;
  }
  int code = 0;
  std::string why;
  // On the disk before the window goes on: the lock must outlive a power cut.
  if (!platform::ReplaceFileContents(
          path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
          platform::Durability::kSynced, code, why)) {
    error = why;
    return false;
  }
  return true;
}

}  // namespace

ProductionModeRead ReadProductionMode(const std::string& programDirectory) {
  ProductionModeRead read;
  const std::string path = programDirectory + kProductionModeFileName;
  std::string text, error;
  switch (ReadSmallFile(path, kMaxRecordFile, text, error)) {
    // The kind is still kNone here, so a missing file means that no lock is set.
    case SmallRead::kMissing: return read;
    case SmallRead::kFailed:
      read.kind = ProductionModeRead::Kind::kDamaged;
      read.problem = path + " cannot be read: " + error;
      return read;
    case SmallRead::kOk: break;
  }
  // The fields are read straight into read.record, so a failure halfway has to empty it again; a
  // damaged result carries no part of a record.
  const auto damaged = [&](const std::string& why) {
    read.kind = ProductionModeRead::Kind::kDamaged;
    read.problem = path + " is damaged: " + why;
    read.record = {};
    return read;
  };
  std::string twice;
  const nlohmann::json j = ParseObject(text, twice);
  if (!j.is_object()) return damaged("it does not hold a production mode record");
  if (!twice.empty()) return damaged("it holds \"" + twice + "\" twice");
  ProductionModeRecord& r = read.record;
  // False for a key that is absent or not a string. An empty string passes, which is why the job
  // path gets a test of its own while operator and lot may be empty.
  const auto text_of = [&](const char* key, std::string& into) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (!text_of("job", r.jobPath) || r.jobPath.empty()) return damaged("it names no job");
  if (!text_of("job_sha256", r.jobSha256) || !IsSha256Text(r.jobSha256)) {
    return damaged("it holds no SHA-256 of the job");
  }
  if (!text_of("operator", r.shift.operatorName) || !text_of("lot", r.shift.lot)) {
    return damaged("it names no operator or no lot");
  }
  const auto empty = j.find("empty_sockets");
  if (empty == j.end() || !empty->is_array()) return damaged("it does not list the empty sockets");
  for (const nlohmann::json& socket : *empty) {
    // The parser stores -1 as signed and 1.0 as floating point, so both fail the first test. The
    // range is checked in 64 bits before the narrowing below, where 4294967297 would otherwise
    // turn into 1.
    if (!socket.is_number_unsigned() || socket.get<uint64_t>() < 1 ||
        socket.get<uint64_t>() > uint64_t(kSocketCount)) {
      return damaged("an empty socket is not one of 1 to 8");
    }
    r.emptySockets = r.emptySockets.With(int(socket.get<unsigned>()));
  }
  // Set only after the last check, so kLocked comes with a complete record.
  read.kind = ProductionModeRead::Kind::kLocked;
  return read;
}

bool WriteProductionMode(const std::string& programDirectory, const ProductionModeRecord& record,
                         std::string& error) {
  // Started as an array so that no empty sockets is written as [] and not as null, which
  // ReadProductionMode would call damaged.
  nlohmann::json empty = nlohmann::json::array();
  for (int s = 1; s <= kSocketCount; ++s) {
    if (record.emptySockets.Has(s)) empty.push_back(s);
  }
  // The keys must stay the ones ReadProductionMode looks up; a renamed key makes the lock read as
  // damaged.
  const nlohmann::json j = {{"job", record.jobPath},
                            {"job_sha256", record.jobSha256},
                            {"operator", record.shift.operatorName},
                            {"lot", record.shift.lot},
                            {"empty_sockets", empty}};
  const std::string path = programDirectory + kProductionModeFileName;
  if (WriteJson(path, j, error)) return true;
  error = path + ": " + error;
  return false;
}

bool RemoveProductionMode(const std::string& programDirectory, std::string& error) {
  const std::string path = programDirectory + kProductionModeFileName;
  if (platform::RemoveFile(path) || errno == ENOENT) {
    // A removed name may come back after a power cut until its directory has reached the disk, and
    // the window would then start locked again.
    platform::SyncDirectory(programDirectory);
    return true;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

// Hashes in pieces of 64 KiB, so the job is never held in memory whole.
std::optional<std::string> JobFileSha256(const std::string& path, std::string& error) {
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  platform::FileStatus st;
  if (!platform::StatFd(fd, st) || !st.regular) {
    platform::CloseFd(fd);
    error = "it is not a regular file";
    return std::nullopt;
  }
  platform::Sha256 hash;
  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    const long long n = platform::ReadFd(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before the close, which may overwrite errno.
      error = std::strerror(errno);
      platform::CloseFd(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    total += uint64_t(n);
    // Counted from the bytes really read, so a file that grows meanwhile is stopped too. Exactly
    // 16 MiB still passes.
    if (total > kMaxJobFile) {
      platform::CloseFd(fd);
      error = "it is larger than any job file";
      return std::nullopt;
    }
    hash.Update(chunk.data(), std::size_t(n));
  }
  platform::CloseFd(fd);
  std::array<uint8_t, 32> digest;
  if (!hash.Finish(digest)) {
    error = "the system's SHA-256 failed";
    return std::nullopt;
  }
  return platform::Sha256Text(digest);
}

// Hashes the file anew and compares content, not times: a job saved again with the same bytes
// counts as unchanged.
std::string JobChangedSince(const ProductionModeRecord& record) {
  std::string error;
  const std::optional<std::string> now = JobFileSha256(record.jobPath, error);
  if (!now) {
    std::error_code ec;
    if (!std::filesystem::exists(platform::PathFromUtf8(record.jobPath), ec) && !ec) {
      return "the job file " + record.jobPath + " is gone";
    }
    return "the job file " + record.jobPath + " cannot be read: " + error;
  }
  if (*now == record.jobSha256) return {};
  return "the job file " + record.jobPath + " changed since production mode was entered (its "
         "SHA-256 was " + record.jobSha256.substr(0, 8) + "..., it is " + now->substr(0, 8) +
         "... now)";
}

ShiftEntry ReadLastShift(const std::string& programDirectory) {
  std::string text, error, twice;
  if (ReadSmallFile(programDirectory + kLastShiftFileName, kMaxRecordFile, text, error) !=
      SmallRead::kOk) {
    return {};
  }
  const nlohmann::json j = ParseObject(text, twice);
  if (!j.is_object() || !twice.empty()) return {};
  ShiftEntry shift;
  // Only names fit to show and to record fill in the next shift.
  for (const auto& [key, into] : {std::pair{"operator", &shift.operatorName},
                                  std::pair{"lot", &shift.lot}}) {
    // Each name stands by itself: a lot that is absent or refused stays empty and the operator is
    // still filled in.
    const auto it = j.find(key);
    if (it != j.end() && it->is_string() && !NameProblem(it->get<std::string>())) {
      *into = it->get<std::string>();
    }
  }
  return shift;
}

bool WriteLastShift(const std::string& programDirectory, const ShiftEntry& shift,
                    std::string& error) {
  const std::string path = programDirectory + kLastShiftFileName;
  // A name that is not UTF-8 fails before the replacement starts, so the previous shift's file
  // then stays as it was.
  if (WriteJson(path, {{"operator", shift.operatorName}, {"lot", shift.lot}}, error)) return true;
  error = path + ": " + error;
  return false;
}

}  // namespace ordevan::ui
