#pragma once
// Cycle records: one JSON object per line for every Download, Program, Verify, Erase and Blank
// Check, for every cycle of a station, and for every change of the unit's password, counters or
// key lock, for traceability and socket yield. Several consoles of one process may share one
// recorder: every line goes out whole, one at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/HandlerOutcome.h"
#include "records/Operation.h"

namespace ordevan {

class Console;

// The version of the record lines written now. Lines without a schema are version 1: the
// operation lines of earlier consoles, which readers still take.
inline constexpr int kRecordSchema = 2;

// Who works where, for the records of a station: its name, the operator and the lot, and the
// cycle an operation belongs to.
struct RecordStation {
  std::string station;
  std::string operatorName;
  std::string lot;
  std::optional<uint64_t> cycle;
};

class CycleRecorder {
 public:
  // `report` tells the operator once that the file cannot be written; production goes on.
  CycleRecorder(std::string path, std::function<void(const std::string&)> report);
  ~CycleRecorder();
  CycleRecorder(const CycleRecorder&) = delete;
  CycleRecorder& operator=(const CycleRecorder&) = delete;

  // A recorder whose file is open for appending, or none with `why` set (nothing reported).
  static std::unique_ptr<CycleRecorder> Open(const std::string& path,
                                             std::function<void(const std::string&)> report,
                                             std::string& why);

  // Appends the record of one operation that just ended, as one whole line or not at all.
  // False when it could not be written; LastError says why.
  bool Record(Console& console, Operation operation, const OperationOutcome& outcome,
              const RecordStation* station = nullptr);
  // Appends a record made elsewhere (one JSON object, no line end), whole or not at all.
  bool Append(const std::string& jsonLine);
  // The audit trail: a change of the unit's password (kPasswordChange), of its counters
  // (kClearCount) or of its key lock (kKeyLock), with the handler's status, the time and the
  // station. Never a password. For the key lock, the state the console then shows.
  bool RecordAccess(Console& console, Operation operation, HandlerStatus status,
                    const RecordStation* station = nullptr);

  bool Healthy() const;
  std::string LastError() const;
  const std::string& Path() const { return path_; }

  // Before each record the file open is compared with the one at the path: a file deleted or
  // renamed away (a rotation, perhaps with a new file put in its place) is left, and the path
  // opened anew, created where nothing is there. A request (SIGHUP, from logrotate) reopens the
  // path before the next record in any case. A lock-free flag, so a signal handler may set it.
  std::atomic<bool>& ReopenRequest() { return reopen_; }
  // What the operator is to be told of a file opened anew since the last call, once; empty when
  // nothing changed. The recorder may be shared by several consoles: the one that takes the
  // notice tells it.
  std::string TakeNotice();

 private:
  struct Quiet {};
  CycleRecorder(std::string path, std::function<void(const std::string&)> report, Quiet);
  bool AppendWhole(std::string line);  // with mutex_ held
  bool FollowPath();                    // likewise
  void Fail(const std::string& why);    // likewise

  std::string path_;
  std::function<void(const std::string&)> report_;
  int fd_ = -1;
  mutable std::mutex mutex_;
  bool failed_ = false;
  std::string lastError_;
  std::string notice_;
  std::atomic<bool> reopen_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// The record's JSON text (one line, no line end) for what the console shows now.
std::string CycleRecordJson(Console& console, Operation operation, const OperationOutcome& outcome,
                            const std::string& isoTime, const RecordStation* station = nullptr);
// An access change's record, as RecordAccess writes it.
std::string AccessRecordJson(Console& console, Operation operation, HandlerStatus status,
                             const std::string& isoTime, const RecordStation* station = nullptr);

// The station's name in the records: the one given, else the configured one, else the host's
// name and the port.
std::string RecordStationName(Console& console, const RecordStation* station);
// Now, as the records write it: "2024-05-06T12:03:27Z".
std::string RecordTimeNow();
// This machine's name, empty when it has none.
std::string RecordHostName();
// A text from the unit or a file name as a record keeps it: printable ASCII, '?' for the rest.
std::string RecordText(const std::string& text);
// A name (station, operator, lot) as a record keeps it: itself when it is printable UTF-8, as
// every name given is; else as RecordText.
std::string RecordName(const std::string& name);

// Runs the operation and records it when there is a recorder.
OperationOutcome RunAndRecord(Console& console, Operation operation, CycleRecorder* recorder);

}  // namespace ordevan
