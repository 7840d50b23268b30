#include "records/CycleRecorder.h"

#include <fcntl.h>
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

CycleRecorder::CycleRecorder(std::string path, std::function<void(const std::string&)> report)
    : path_(std::move(path)), report_(std::move(report)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail(std::strerror(errno));
}

CycleRecorder::~CycleRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

void CycleRecorder::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  if (report_) report_("The cycle record file " + path_ + " cannot be written: " + why);
}

void CycleRecorder::Record(Console& console, Operation operation, const OperationOutcome& outcome) {
  if (fd_ < 0) return;
  const std::string line = CycleRecordJson(console, operation, outcome, NowIsoUtc()) + "\n";
  // One write of the whole line to a file opened for appending: a crash leaves the record
  // whole or absent, never half.
  const ssize_t n = ::write(fd_, line.data(), line.size());
  if (n != ssize_t(line.size())) {
    Fail(n < 0 ? std::strerror(errno) : "the disk took only part of a record");
    return;
  }
  if (::fdatasync(fd_) != 0 && errno != EINVAL) Fail(std::strerror(errno));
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
  r["outcome"] = OutcomeName(outcome.kind);
  if (!outcome.detail.empty()) r["detail"] = outcome.detail;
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
