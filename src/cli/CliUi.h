#pragma once
// The seam for stations without a screen: log lines on standard output as they are logged,
// message boxes as lines on standard error, a progress bar only on a terminal, and dialogs
// answered from the step being run.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/PasswordSource.h"
#include "console/ConsoleUi.h"

namespace ordevan::cli {

class CliUi final : public ConsoleUi {
 public:
  // With jsonMode the log lines are collected for the step's JSON object instead of printed.
  CliUi(bool jsonMode, std::FILE* out = stdout, std::FILE* err = stderr);

  void ShowFormValues(const FormState& form) override;
  void TakeFormValues(FormState&) override {}
  void ScrollLogToEnd() override {}
  void ShowFrameValues(const FrameState&) override {}
  void TakeFrameValues(FrameState&) override {}

  void MessageBox(const std::string& text, MessageKind kind) override;
  void MessageBoxFromWatchThread(const std::string& text) override;

  bool ProgressCreate(const std::string& caption) override;
  void ProgressSetText(const std::string& caption) override;
  void ProgressSetPos(int percent) override;
  void ProgressDestroy() override;
  void PumpPaint() override {}

  std::optional<DeviceChoice> RunSelectDeviceDialog() override;
  std::optional<std::string> ChooseDataFile() override;
  void AnswerDataFile(std::string path) { dataFile_ = std::move(path); }

  // No answers for these dialogs yet: each closes as if cancelled, sending nothing.
  // Headless, every dialog is one press with the passwords from the password source.
  void RunPasswordChangeDialog(const PasswordChangePress& change) override;
  bool RunCheckPasswordDialog(const PasswordPress& check) override;
  void RunClearCountDialog(const PasswordPress& clear) override;
  void RunKeyLockDialog(const std::function<std::string()>& caption,
                        const PasswordPress& press) override;
  void RunDumpDialog(DumpDataModel& model) override;

  void SetPasswordSource(PasswordSource* source) { passwords_ = source; }
  // The page the next dump dialog shows, and what it showed.
  void AnswerDump(bool device, std::string address) {
    dumpDevice_ = device;
    dumpAddress_ = std::move(address);
  }
  const std::vector<std::string>& DumpLines() const { return dumpLines_; }
  // Whether the last password dialog's press was accepted, and why it had none.
  bool LastPressAccepted() const { return lastPressAccepted_; }
  const std::string& PasswordError() const { return passwordError_; }

  // The answer the next Select Device dialog gives.
  void AnswerSelectDevice(DeviceChoice choice) { selectDevice_ = choice; }

  // Log lines and message boxes since the last call, for one step's JSON object.
  std::vector<std::string> TakeStepLog();
  std::vector<std::string> TakeStepMessages();

  void PrintLine(const std::string& line);  // a result line of a step (not in JSON mode)

 private:
  void DrawProgress();

  bool json_;
  std::FILE* out_;
  std::FILE* err_;
  bool progressOnTerminal_;
  std::size_t shownLog_ = 0;
  std::string partialLine_;
  std::vector<std::string> stepLog_;
  std::vector<std::string> stepMessages_;
  std::mutex errMutex_;
  std::optional<DeviceChoice> selectDevice_;
  std::optional<std::string> dataFile_;
  PasswordSource* passwords_ = nullptr;
  bool lastPressAccepted_ = false;
  std::string passwordError_;
  bool dumpDevice_ = false;
  std::string dumpAddress_ = "0";
  std::vector<std::string> dumpLines_;

  // Runs one press with `count` passwords, wiping them afterwards.
  bool Press(int count, const std::vector<std::string>& prompts,
             const std::function<bool(std::vector<std::string>&)>& press);
  bool progressActive_ = false;
  std::string progressCaption_;
  int progressPos_ = 0;
};

// "information", "warning", "error" or "message".
const char* MessageKindName(MessageKind kind);

}  // namespace ordevan::cli
