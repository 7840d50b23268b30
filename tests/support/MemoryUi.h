#pragma once
// The seam kept in memory: for the headless front end and the tests. The form state is the
// truth, so showing and taking values change nothing; what the operator would have seen
// (message boxes, progress captions) is recorded.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ConsoleUi.h"

namespace ordevan {

class MemoryUi : public ConsoleUi {
 public:
  struct Message {
    std::string text;
    MessageKind kind;
  };

  void ShowFormValues(const FormState& form) override {
    ++shows_;
    if (onShow_) onShow_(form);
  }
  void TakeFormValues(FormState&) override {}
  void ScrollLogToEnd() override {}
  void ShowFrameValues(const FrameState&) override {}
  void TakeFrameValues(FrameState&) override {}

  void MessageBox(const std::string& text, MessageKind kind) override;
  void MessageBoxFromWatchThread(const std::string& text) override;

  void ShowProgress(const ProgressEvent& event) override;

  void PumpPaint() override {
    ++pumps_;
    if (onPump_) onPump_();
  }

  std::optional<DeviceChoice> RunSelectDeviceDialog() override;
  std::optional<DataFileChoice> ChooseDataFile() override;

  void RunPasswordChangeDialog(const PasswordChangePress& change) override;
  bool RunCheckPasswordDialog(const PasswordPress& check) override;
  void RunClearCountDialog(const PasswordPress& clear) override;
  void RunKeyLockDialog(const std::function<std::string()>& caption,
                        const PasswordPress& press) override;
  void RunDumpDialog(DumpDataModel& model) override;

  // Answers the next dialogs will give, in order; a dialog with no answer queued cancels.
  void QueueSelectDevice(std::optional<DeviceChoice> answer) { selectDevice_.push_back(answer); }
  void QueueDataFile(std::optional<std::string> path) {
    if (!path) {
      dataFile_.push_back(std::nullopt);
    } else {
      dataFile_.push_back(DataFileChoice{std::move(*path)});
    }
  }
  void QueueDataFile(DataFileChoice choice) { dataFile_.push_back(std::move(choice)); }
  // The password dialogs: the texts typed before each press of the send button, in order;
  // after the last one the operator chooses "Exit". Check Password takes one text, or nothing
  // for "Cancel".
  void QueuePasswordChange(std::vector<std::pair<std::string, std::string>> presses) {
    passwordChange_.push_back(std::move(presses));
  }
  void QueueCheckPassword(std::optional<std::string> password) {
    checkPassword_.push_back(std::move(password));
  }
  void QueueClearCount(std::vector<std::string> presses) {
    clearCount_.push_back(std::move(presses));
  }
  void QueueKeyLock(std::vector<std::string> presses) { keyLock_.push_back(std::move(presses)); }
  // What the operator does in the dump window, from its first page on; then "EXIT".
  void QueueDump(std::function<void(DumpDataModel&)> script) { dump_.push_back(std::move(script)); }
  int DialogsShown() const { return dialogsShown_; }

  // One opening of a password, counter, key-lock or dump dialog, as the operator saw it.
  struct DialogRun {
    std::string title;
    std::vector<bool> pressResults;     // per press: whether it closed the dialog
    // Key Lock: the button's caption on opening and after each press.
    std::vector<std::string> captions;
  };
  const std::vector<DialogRun>& DialogRuns() const { return dialogRuns_; }

  std::vector<Message> Messages() const;
  // Every caption the status bar showed, in order, and "Ready" after each indicator.
  const std::vector<std::string>& StatusTexts() const { return statusTexts_; }
  bool ProgressActive() const { return progressActive_; }
  const std::vector<ProgressEvent>& ProgressEvents() const { return progressEvents_; }
  int ProgressPos() const { return progressPos_; }
  int Shows() const { return shows_; }
  int Pumps() const { return pumps_; }
  // Sees the form every time it is shown: what the operator saw in the middle of an operation.
  void SetShowHook(std::function<void(const FormState&)> hook) { onShow_ = std::move(hook); }
  // Runs at every repaint of a long transfer: lets a test change the unit in mid-transfer.
  void SetPumpHook(std::function<void()> hook) { onPump_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<std::string> statusTexts_;
  std::vector<ProgressEvent> progressEvents_;
  bool progressActive_ = false;
  int progressPos_ = 0;
  int shows_ = 0;
  int pumps_ = 0;
  int dialogsShown_ = 0;
  std::deque<std::optional<DeviceChoice>> selectDevice_;
  std::deque<std::optional<DataFileChoice>> dataFile_;
  std::function<void(const FormState&)> onShow_;
  std::function<void()> onPump_;
  std::deque<std::vector<std::pair<std::string, std::string>>> passwordChange_;
  std::deque<std::optional<std::string>> checkPassword_;
  std::deque<std::vector<std::string>> clearCount_;
  std::deque<std::vector<std::string>> keyLock_;
  std::deque<std::function<void(DumpDataModel&)>> dump_;
  std::vector<DialogRun> dialogRuns_;
};

}  // namespace ordevan
