#include "records/CycleRecorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "console/Console.h"

namespace ordevan {
namespace {

std::string NowIsoUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Bytes from the unit or a file name need not be UTF-8; the record must stay valid JSON.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

}  // namespace

CycleRecorder::CycleRecorder(std::string path, std::function<void(const std::string&)> report,
                             Quiet)
    : path_(std::move(path)), report_(std::move(report)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    lastError_ = std::strerror(errno);
    return;
  }
  // Whole lines and their removal after a short write only work on a plain file; a pipe or
  // a device could also block the cycle.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError_ = "not a regular file";
    ::close(fd_);
    fd_ = -1;
  }
}

CycleRecorder::CycleRecorder(std::string path, std::function<void(const std::string&)> report)
    : CycleRecorder(std::move(path), std::move(report), Quiet{}) {
  if (fd_ < 0) Fail(lastError_);
}

std::unique_ptr<CycleRecorder> CycleRecorder::Open(const std::string& path,
                                                   std::function<void(const std::string&)> report,
                                                   std::string& why) {
  std::unique_ptr<CycleRecorder> recorder(new CycleRecorder(path, std::move(report), Quiet{}));
  if (recorder->fd_ >= 0) return recorder;
  why = recorder->lastError_;
  return nullptr;
}

CycleRecorder::~CycleRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

void CycleRecorder::Fail(const std::string& why) {
  lastError_ = why;
  if (failed_) return;
  failed_ = true;
  if (report_) report_("The cycle record file " + path_ + " cannot be written: " + why);
}

bool CycleRecorder::Record(Console& console, Operation operation, const OperationOutcome& outcome) {
  if (fd_ < 0) return false;
  return AppendWhole(CycleRecordJson(console, operation, outcome, NowIsoUtc()) + "\n");
}

bool CycleRecorder::AppendWhole(std::string line) {
  // Other consoles may append to the same file: our line and, after a short write, its
  // removal happen under one lock. A file system without locks still gets whole lines.
  const bool locked = ::flock(fd_, LOCK_EX) == 0;
  struct Unlock {
    int fd;
    bool locked;
    ~Unlock() {
      if (locked) ::flock(fd, LOCK_UN);
    }
  } unlock{fd_, locked};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail(std::strerror(errno));
    return false;
  }
  const off_t lineStart = st.st_size;
  // A line cut short by an older writer (or a crash) must not swallow this record.
  char last = '\n';
  if (lineStart > 0 && ::pread(fd_, &last, 1, lineStart - 1) == 1 && last != '\n') {
    line.insert(line.begin(), '\n');
  }
  std::size_t done = 0;
  std::string why;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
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
      if (::ftruncate(fd_, lineStart) != 0) {
        why += "; the part written could not be removed: " + std::string(std::strerror(errno));
      }
    }
    Fail(why);
    return false;
  }
  if (::fdatasync(fd_) != 0 && errno != EINVAL) {
    Fail(std::strerror(errno));
    return false;
  }
  return true;
}

std::string CycleRecordJson(Console& console, Operation operation, const OperationOutcome& outcome,
                            const std::string& isoTime) {
  const FormState& form = console.Form();
  nlohmann::ordered_json r;
  r["time"] = isoTime;
  r["host"] = Printable(HostName());
  r["port"] = Printable(console.Port().PortName());
  r["firmware"] = FormatText("%x.%02x", unsigned(form.unit.firmwareVersion >> 8),
                             unsigned(form.unit.firmwareVersion & 0xFF));
  r["device"] = Printable(form.settingDevice);
  r["vdd"] = form.settingVdd;
  r["vpp"] = form.settingVpp;
  r["option_bits"] = FormatText("%02X", unsigned(form.unit.optionBits));
  r["data_file"] = Printable(std::filesystem::path(form.image.sourceFilePath).filename().string());
  r["file_checksum"] = Printable(form.dataInfo.checksum);
  r["data_start"] = Printable(form.dataInfo.startAddress);
  r["data_end"] = Printable(form.dataInfo.endAddress);
  r["operation"] = OperationName(operation);
  r["outcome"] = VerdictName(outcome.verdict);
  r["status"] = StatusName(outcome.status);
  if (!outcome.detail.empty()) r["detail"] = Printable(outcome.detail);
  if (!outcome.recoveredBy.empty()) r["recovered_by"] = outcome.recoveredBy;
  if (outcome.sockets) {
    auto sockets = nlohmann::ordered_json::array();
    for (const std::string& s : *outcome.sockets) sockets.push_back(Printable(s));
    r["sockets"] = sockets;
  }
  r["success_count"] = form.successCounter;
  r["fail_count"] = form.failCounter;
  r["duration_ms"] = outcome.durationMs;
  return r.dump();
}

OperationOutcome RunAndRecord(Console& console, Operation operation, CycleRecorder* recorder) {
  OperationOutcome outcome = RunOperation(console, operation);
  if (recorder) recorder->Record(console, operation, outcome);
  return outcome;
}

}  // namespace ordevan
