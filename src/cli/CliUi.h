#pragma once
// The seam for stations without a screen: log lines on standard output as they are logged,
// message boxes as lines on standard error, a progress bar only on a terminal. The steps hand
// the operations their inputs themselves; the one question asked here is the maintenance at
// connect, on a terminal. The port's watch thread reaches it too, so everything it writes or
// draws is kept under one lock.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "station/StationUi.h"

namespace ordevan::cli {

class CliUi final : public station::StationUi, public ExchangeObserver {
 public:
  // With jsonMode the log lines are collected for the step's JSON object instead of printed.
  CliUi(bool jsonMode, std::FILE* out = stdout, std::FILE* err = stderr);

  void ShowFormValues(const FormTexts& texts, const UnitState& unit) override;
  void TakeFormValues(FormTexts&, UnitState&) override {}
  void ScrollLogToEnd() override {}
  void ShowFrameValues(const FrameState&) override {}
  void TakeFrameValues(FrameState&) override {}

  void MessageBox(const std::string& text, MessageKind kind) override;
  // Counted, not printed: a unit that floods the line would print thousands. The count goes
  // out once per step with ReportWatchWarnings.
  void MessageBoxFromWatchThread(const std::string& text) override;
  // One line per distinct warning since the last call, with how often it came.
  void ReportWatchWarnings() override;

  // The terminal bar on standard error; with SetProgressLines one JSON line per change on
  // standard output as well.
  void ShowProgress(const ProgressEvent& event) override;
  void SetProgressLines(bool on) { progressLines_ = on; }
  // No bar on the terminal: several units share one in a line.
  void SetTerminalProgress(bool on) { progressOnTerminal_ = progressOnTerminal_ && on; }
  // Every progress event is also handed here, outside the seam's lock, on the thread that
  // reported it.
  void SetProgressObserver(std::function<void(const ProgressEvent&)> observer) {
    progressObserver_ = std::move(observer);
  }
  // Text in front of every line printed and told (not of the JSON objects): which unit of a
  // line it is about.
  void SetLinePrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Keeps the log lines for the step's object in text mode too, where they are also printed.
  void SetCollectStepLog(bool on) { collectStepLog_ = on; }
  void PumpPaint() override {}

  // --quiet: only failures and the results. The log lines and the information boxes are kept
  // for the step's object but not printed, and no progress is shown (no bar, no JSON lines).
  void SetQuiet(bool on) { quiet_ = on; }
  // --verbose: every exchange with the unit on standard error, its bytes in hexadecimal and
  // its time (a secret's packet by its keyword alone). The console's port is told to call
  // OnExchange.
  void SetVerbose(bool on) { verbose_ = on; }
  ExchangeObserver* ExchangeWatcher() override { return verbose_ ? this : nullptr; }
  void OnExchange(const ExchangeEvent& event) override;

  // A yes-or-no question on the terminal (standard input and error both one): "y" or "yes" is
  // yes. Without a terminal, or on a stop request, the answer is no.
  bool AskOperator(const std::string& question) override;

  // Log lines and message boxes since the last call, for one step's JSON object.
  std::vector<std::string> TakeStepLog() override;
  std::vector<std::string> TakeStepMessages();

  void PrintLine(const std::string& line) override;  // a result line of a step (not in JSON mode)
  void PrintJson(const std::string& object) override;  // one step's object (JSON mode)
  // A line of the front end itself on standard error ("ordevan-cli: " in front).
  void PrintError(const std::string& line) override;

  // A step's object and lines, and a progress event's object, as cli/StepReport.h makes them.
  station::Json StepObject(const job::Step& step, const job::StepResult& result) override;
  void PrintStepText(const job::Step& step, const job::StepResult& result) override;
  station::Json ProgressObject(const ProgressEvent& event) override;
  void ServeStation(std::atomic<bool>* stop,
                    std::function<void(const ProgressEvent&)> progress) override;

  // Standard output could not be written (its reader went away): said once on standard
  // error, and the stop flag is set so the run ends at its next safe point.
  void SetStopFlag(std::atomic<bool>* stop) { stop_ = stop; }
  bool OutputFailed() const override { return outputFailed_; }

 private:
  void ShowProgressLocked(const ProgressEvent& event);  // takes mutex_
  // All of these with mutex_ held.
  void DrawProgressLocked();
  void PrintProgressJsonLocked(const ProgressEvent& event);
  void ClearProgressLocked();
  void WriteOutLocked(const std::string& line);
  void MessageLocked(const std::string& line);

  bool json_;
  bool quiet_ = false;
  bool verbose_ = false;
  bool progressLines_ = false;
  bool collectStepLog_ = false;
  std::string prefix_;
  std::function<void(const ProgressEvent&)> progressObserver_;
  std::FILE* out_;
  std::FILE* err_;
  bool progressOnTerminal_;
  std::size_t shownLog_ = 0;
  std::vector<std::string> stepLog_;
  std::vector<std::string> stepMessages_;
  std::mutex mutex_;
  std::map<std::string, long> watchWarnings_;
  std::atomic<bool>* stop_ = nullptr;
  bool outputFailed_ = false;
  bool progressActive_ = false;
  std::string progressCaption_;
  int progressPos_ = 0;
};

// "information", "warning", "error" or "message".
const char* MessageKindName(MessageKind kind);

// The lines --verbose prints for one exchange: what was sent, and what came back when.
std::vector<std::string> ExchangeLines(const ExchangeEvent& event);

}  // namespace ordevan::cli
