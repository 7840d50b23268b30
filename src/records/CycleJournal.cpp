#include "records/CycleJournal.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <nlohmann/json.hpp>

#include "platform/FileCalls.h"
#include "platform/ReplacementFile.h"
#include "records/RecordFile.h"
#include "records/RecordSink.h"

namespace ordevan {
namespace {

// One cycle record; anything far larger is not ours.
constexpr std::size_t kMaxNoteSize = 64 * 1024;

}  // namespace

CycleJournal::CycleJournal(std::string programDirectory, std::string_view fileName)
    : directory_(std::move(programDirectory)), path_(directory_ + std::string(fileName)) {}

bool CycleJournal::Note(const std::string& recordLine, std::string& error) {
  const std::string text = recordLine + "\n";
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

bool CycleJournal::Clear(std::string& error) {
  if (!platform::RemoveFile(path_) && errno != ENOENT) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // A note that came back after a power loss would record the cycle a second time.
  platform::SyncDirectory(directory_);
  return true;
}

std::optional<CycleJournal::Left> CycleJournal::Find(std::string& error) const {
  const int fd = platform::OpenFd(path_, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    error = path_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  platform::FileStatus st;
  const bool regular = platform::StatFd(fd, st) && st.regular;
  if (regular) {
    text.resize(kMaxNoteSize + 1);
    std::size_t got = 0;
    for (long long n; got < text.size() &&
                      (n = platform::ReadFd(fd, text.data() + got, text.size() - got)) > 0;) {
      got += std::size_t(n);
    }
    text.resize(got);
  }
  platform::CloseFd(fd);
  const auto damaged = [&](const char* why) -> std::optional<Left> {
    error = path_ + " is damaged: " + why +
            "; a cycle may have been cut short: check its parts by hand, then remove the file";
    return std::nullopt;
  };
  if (!regular) return damaged("it is not a regular file");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto isText = [&](const char* key) { return j.contains(key) && j[key].is_string(); };
  const auto says = [&](const char* key, const char* value) {
    return isText(key) && j[key].get<std::string>() == value;
  };
  if (text.size() > kMaxNoteSize || !j.is_object() || !says("record", "cycle") ||
      !says("outcome", "interrupted") || !j.contains("cycle") ||
      !j["cycle"].is_number_unsigned() || !isText("station") || !isText("time") ||
      !isText("port") || !j.contains("steps") || !j["steps"].is_array() || j["steps"].empty() ||
      !j["steps"].back().is_object() || !j["steps"].back().contains("step") ||
      !j["steps"].back()["step"].is_string()) {
    return damaged("it is not the record of a cycle cut short");
  }
  Left left;
  left.recordLine = text;
  left.cycle = j["cycle"].get<uint64_t>();
  left.station = j["station"].get<std::string>();
  left.time = j["time"].get<std::string>();
  left.port = j["port"].get<std::string>();
  left.step = j["steps"].back()["step"].get<std::string>();
  if (isText("record_id")) left.recordId = j["record_id"].get<std::string>();
  return left;
}

CycleCutShort RecordCycleCutShort(CycleJournal& journal, RecordSink& recorder) {
  using Kind = CycleCutShort::Kind;
  std::string error;
  const auto left = journal.Find(error);
  if (!left) {
    if (error.empty()) return {};
    return {Kind::kDamaged, error};
  }
  const std::string record = recorder.Where();
  const std::string cycle = "cycle " + std::to_string(left->cycle);
  const auto clear = [&](CycleCutShort done) {
    std::string why;
    if (journal.Clear(why)) return done;
    return CycleCutShort{Kind::kFailed, "the journal of " + cycle + " cannot be removed (" + why + ")"};
  };
  // The cycle's record went out before the console ended, only its note stayed: recorded once.
  if (!left->recordId.empty() && RecordFileHolds(record, left->recordId, error)) {
    return clear({Kind::kAlreadyRecorded,
                  "the record of " + cycle + " of station " + left->station + " is in " + record +
                      " already (the console ended after writing it); its note is removed"});
  }
  if (!error.empty()) {
    return {Kind::kFailed, "the record file " + record + " cannot be read (" + error +
                               "); nothing is sent before it can be told whether " + cycle +
                               ", which an earlier run began, was recorded"};
  }
  if (!recorder.Write(WrittenRecord{left->recordLine})) {
    return {Kind::kFailed, "the record of " + cycle + ", which an earlier run began and never "
                           "recorded, could not be written to " + record + " (" +
                               recorder.LastError() + "); nothing is sent before it is recorded"};
  }
  // Recorded: the next start must not record it again.
  return clear({Kind::kRecorded,
                cycle + " of station " + left->station + ", begun " + left->time + " on " +
                    left->port + ", was cut short during " + left->step +
                    " when the console ended (a crash, a kill or a power loss); it is recorded as "
                    "interrupted: its outcome is unknown, check the parts of that cycle in "
                    "sockets 1 to 8 by hand"});
}

}  // namespace ordevan
