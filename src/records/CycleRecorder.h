#pragma once
// Cycle records: one JSON object per line for every Download, Program, Verify, Erase and Blank
// Check, for traceability and socket yield.
#include <functional>
#include <memory>
#include <string>

#include "records/Operation.h"

namespace ordevan {

class Console;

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
  bool Record(Console& console, Operation operation, const OperationOutcome& outcome);
  bool Healthy() const { return !failed_; }
  const std::string& LastError() const { return lastError_; }
  const std::string& Path() const { return path_; }

 private:
  struct Quiet {};
  CycleRecorder(std::string path, std::function<void(const std::string&)> report, Quiet);
  bool AppendWhole(std::string line);
  void Fail(const std::string& why);

  std::string path_;
  std::function<void(const std::string&)> report_;
  int fd_ = -1;
  bool failed_ = false;
  std::string lastError_;
};

// The record's JSON text (one line, no line end) for what the console shows now.
std::string CycleRecordJson(Console& console, Operation operation, const OperationOutcome& outcome,
                            const std::string& isoTime);

// Runs the operation and records it when there is a recorder.
OperationOutcome RunAndRecord(Console& console, Operation operation, CycleRecorder* recorder);

}  // namespace ordevan
