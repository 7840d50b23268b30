#include "records/CycleRecorder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "config/Configuration.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "platform/FileCalls.h"

namespace ordevan {

std::string RecordTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  platform::UtcTime(now, utc);
  // The 20 characters of the time and the terminator fit well within 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string RecordHostName() {
  return platform::HostName();
}

// Bytes from the unit or a file name need not be UTF-8; the record must stay valid JSON.
std::string RecordText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

std::string RecordName(const std::string& name) {
  return IsPrintableUtf8(name) ? name : RecordText(name);
}

std::string RecordStationName(Console& console, const RecordStation* station) {
  if (station && !station->station.empty()) return station->station;
  if (!console.Options().station.empty()) return console.Options().station;
  // Host "bench" with port "COM3" gives "bench:COM3"; without a port the colon goes too.
  const std::string port = console.Port().PortName();
  return RecordHostName() + (port.empty() ? "" : ":" + port);
}

namespace {

// The fields every kind of record starts with.
nlohmann::ordered_json RecordHead(Console& console, std::string_view kind,
                                  const std::string& isoTime, const RecordStation* station) {
  nlohmann::ordered_json r;
  r["schema"] = kRecordSchema;
  r["record"] = kind;
  r["time"] = isoTime;
  r["host"] = RecordText(RecordHostName());
  r["station"] = RecordName(RecordStationName(console, station));
  const std::string& operatorName =
      station && !station->operatorName.empty() ? station->operatorName
                                                : console.Options().operatorName;
  if (!operatorName.empty()) r["operator"] = RecordName(operatorName);
  if (station && !station->lot.empty()) r["lot"] = RecordName(station->lot);
  if (station && station->cycle) r["cycle"] = *station->cycle;
  r["port"] = RecordText(console.Port().PortName());
  return r;
}

// The file's range and checksum, as the record writes them, against the unit's as GETINFO
// last reported them. Anything not known on either side counts as a difference.
bool ImageMismatch(const FormTexts& form, const UnitState& state) {
  if (form.settingVdd.empty() || state.image.imageFilePath.empty()) return true;
  const DataInformationTexts& file = form.dataInfo;
  if (file.startAddress.empty() || file.endAddress.empty() || file.checksum.empty()) return true;
  const std::optional<uint32_t> start = AddressTextToNumber(file.startAddress);
  const std::optional<uint32_t> end = AddressTextToNumber(file.endAddress);
  const std::optional<uint32_t> checksum = AddressTextToNumber(file.checksum);
  const UnitInfo& unit = state.reported;
  return !start || !end || !checksum || *start != unit.dataStart || *end != unit.dataEnd ||
         *checksum != unit.dataChecksum;
}

}  // namespace

namespace {

// The record file opened for appending, created where there is none; -1 with `why`.
int OpenRecordFile(const std::string& path, std::string& why) {
  const int fd = platform::OpenFd(
      path, platform::kOpenReadWrite | platform::kOpenAppend | platform::kOpenCreate, 0644);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // Whole lines and their removal after a short write only work on a plain file; a pipe or
  // a device could also block the cycle.
  platform::FileStatus st;
  if (!platform::StatFd(fd, st) || !st.regular) {
    why = "not a regular file";
    platform::CloseFd(fd);
    return -1;
  }
  return fd;
}

bool SameFile(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.device == b.device && a.fileId == b.fileId;
}

}  // namespace

CycleRecorder::CycleRecorder(std::string path, std::function<void(const std::string&)> report,
                             Quiet)
    : path_(std::move(path)), report_(std::move(report)) {
  fd_ = OpenRecordFile(path_, lastError_);
}

std::string CycleRecorder::TakeNotice() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string notice;
  notice.swap(notice_);
  return notice;
}

bool CycleRecorder::FollowPath() {
  const bool asked = reopen_.exchange(false);
  platform::FileStatus open, there;
  const bool openKnown = platform::StatFd(fd_, open);
  const bool present = platform::StatPath(path_, there);
  const bool same = openKnown && present && SameFile(open, there);
  if (same && !asked) return true;
  std::string why;
  const int fd = OpenRecordFile(path_, why);
  if (fd < 0) {
    // The file open is still the one at the path: go on in it.
    if (same) return true;
    Fail("the record file is no longer at " + path_ + " (deleted or renamed away), and it "
         "cannot be made again: " + why);
    return false;
  }
  platform::FileStatus opened;
  if (same || (openKnown && platform::StatFd(fd, opened) && SameFile(open, opened))) {
    platform::CloseFd(fd);
    return true;
  }
  platform::CloseFd(fd_);
  fd_ = fd;
  notice_ = "the record file " + path_ +
            (present ? " was replaced (rotated)" : " was deleted or renamed away") +
            "; it is opened anew at that path, and the records go on there";
  return true;
}

CycleRecorder::CycleRecorder(std::string path, std::function<void(const std::string&)> report)
    : CycleRecorder(std::move(path), std::move(report), Quiet{}) {
  // The Quiet constructor only stores the reason; the report to the operator is made here. The
  // object lives on without a file.
  if (fd_ < 0) Fail(lastError_);
}

std::unique_ptr<CycleRecorder> CycleRecorder::Open(const std::string& path,
                                                   std::function<void(const std::string&)> report,
                                                   std::string& why) {
  // Made with new because the Quiet constructor is private and std::make_unique could not reach
  // it.
  std::unique_ptr<CycleRecorder> recorder(new CycleRecorder(path, std::move(report), Quiet{}));
  if (recorder->fd_ >= 0) return recorder;
  why = recorder->lastError_;
  return nullptr;
}

CycleRecorder::~CycleRecorder() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

bool CycleRecorder::Healthy() const {
  // failed_ is never cleared, so one failed write keeps this false even when later lines go out.
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

std::string CycleRecorder::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

// During an append mutex_ is held here, so report_ must not call Healthy, LastError or Append on
// this recorder: std::mutex cannot be locked twice by one thread.
void CycleRecorder::Fail(const std::string& why) {
  lastError_ = why;
  if (failed_) return;
  failed_ = true;
  if (report_) report_("The cycle record file " + path_ + " cannot be written: " + why);
}

// The time is taken after the operation has ended, so the start lies about duration_ms earlier.
bool CycleRecorder::Record(Console& console, Operation operation, const OperationOutcome& outcome,
                           const RecordStation* station) {
  return Append(CycleRecordJson(console, operation, outcome, RecordTimeNow(), station));
}

bool CycleRecorder::RecordAccess(Console& console, Operation operation, HandlerStatus status,
                                 const RecordStation* station) {
  return Append(AccessRecordJson(console, operation, status, RecordTimeNow(), station));
}

bool CycleRecorder::Append(const std::string& jsonLine) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  return AppendWhole(jsonLine + "\n");
}

bool CycleRecorder::AppendWhole(std::string line) {
  // A record written into a file deleted meanwhile would be lost; one written into a file
  // rotated away would be missed by whatever reads the path.
  if (!FollowPath()) return false;
  // Other consoles may append to the same file: our line and, after a short write, its
  // removal happen under one lock. A file system without locks still gets whole lines.
  const bool locked = platform::LockFdExclusive(fd_);
  struct Unlock {
    int fd;
    bool locked;
    ~Unlock() {
      if (locked) platform::UnlockFd(fd);
    }
  } unlock{fd_, locked};
  platform::FileStatus st;
  if (!platform::StatFd(fd_, st)) {
    Fail(std::strerror(errno));
    return false;
  }
  const uint64_t lineStart = st.length;
  // A line cut short by an older writer (or a crash) must not swallow this record.
  char last = '\n';
  if (lineStart > 0 && platform::ReadFdAt(fd_, &last, 1, lineStart - 1) == 1 && last != '\n') {
    line.insert(line.begin(), '\n');
  }
  std::size_t done = 0;
  std::string why;
  while (done < line.size()) {
    const long long n = platform::WriteFd(fd_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    why = n < 0 ? std::strerror(errno) : "the disk took no more";
    break;
  }
  if (done < line.size()) {
    // A part of a line would glue the next record onto it: back to where the line began.
    if (done > 0) {
      why += " after " + std::to_string(done) + " of " + std::to_string(line.size()) + " bytes";
      if (!platform::TruncateFd(fd_, lineStart)) {
        why += "; the part written could not be removed: " + std::string(std::strerror(errno));
      }
    }
    Fail(why);
    return false;
  }
  if (!platform::SyncFdData(fd_) && errno != EINVAL) {
    Fail(std::strerror(errno));
    return false;
  }
  return true;
}

std::string CycleRecordJson(Console& console, Operation operation, const OperationOutcome& outcome,
                            const std::string& isoTime, const RecordStation* station) {
  const FormTexts& form = console.Form();
  const UnitState& state = console.Unit();
  nlohmann::ordered_json r = RecordHead(console, "operation", isoTime, station);
  r["firmware"] = FormatText("%x.%02x", unsigned(state.reported.firmwareVersion >> 8),
                             unsigned(state.reported.firmwareVersion & 0xFF));
  r["device"] = RecordText(form.settingDevice);
  r["vdd"] = form.settingVdd;
  r["vpp"] = form.settingVpp;
  r["option_bits"] = FormatText("%02X", unsigned(state.reported.optionBits));
  r["data_file"] = RecordText(std::filesystem::path(state.image.sourceFilePath).filename().string());
  r["file_checksum"] = RecordText(form.dataInfo.checksum);
  r["data_start"] = RecordText(form.dataInfo.startAddress);
  r["data_end"] = RecordText(form.dataInfo.endAddress);
  // Beside the file's, what the unit itself last said it holds: a record never claims the
  // file's image for a unit that reported another.
  const bool reported = !form.settingVdd.empty();
  r["unit_data_start"] = reported ? nlohmann::ordered_json(form.settingStart) : nullptr;
  r["unit_data_end"] = reported ? nlohmann::ordered_json(form.settingEnd) : nullptr;
  r["unit_checksum"] = reported ? nlohmann::ordered_json(form.settingChecksum) : nullptr;
  r["image_mismatch"] = ImageMismatch(form, state);
  r["operation"] = OperationName(operation);
  r["outcome"] = VerdictName(outcome.verdict);
  r["status"] = StatusName(outcome.status);
  if (!outcome.detail.empty()) r["detail"] = RecordText(outcome.detail);
  if (!outcome.recoveredBy.empty()) r["recovered_by"] = outcome.recoveredBy;
  if (!outcome.settingsRestored.empty()) r["settings_restored"] = outcome.settingsRestored;
  if (outcome.otherUnit) r["other_unit"] = true;
  if (outcome.sockets) {
    auto sockets = nlohmann::ordered_json::array();
    for (const std::string& s : *outcome.sockets) sockets.push_back(RecordText(s));
    r["sockets"] = sockets;
  }
  r["success_count"] = state.successCounter;
  r["fail_count"] = state.failCounter;
  r["duration_ms"] = outcome.durationMs;
  return r.dump();
}

std::string AccessRecordJson(Console& console, Operation operation, HandlerStatus status,
                             const std::string& isoTime, const RecordStation* station) {
  nlohmann::ordered_json r = RecordHead(console, "access", isoTime, station);
  r["operation"] = OperationName(operation);
  r["outcome"] = VerdictName(VerdictOf(status));
  r["status"] = StatusName(status);
  if (operation == Operation::kKeyLock) r["key_lock"] = console.Unit().keyLock ? "on" : "off";
  return r.dump();
}

OperationOutcome RunAndRecord(Console& console, Operation operation, CycleRecorder* recorder) {
  OperationOutcome outcome = RunOperation(console, operation);
  // A failed write does not alter the outcome; the recorder itself keeps the reason.
  if (recorder) recorder->Record(console, operation, outcome);
  return outcome;
}

}  // namespace ordevan
