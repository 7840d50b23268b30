#pragma once
// The seam kept in memory: for the headless front end and the tests. The form state is the
// truth, so showing and taking values change nothing; what the operator would have seen
// (message boxes, progress captions) is recorded.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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

  bool ProgressCreate(const std::string& caption) override;
  void ProgressSetText(const std::string& caption) override;
  void ProgressSetPos(int percent) override;
  void ProgressDestroy() override;

  void PumpPaint() override { ++pumps_; }

  std::optional<DeviceChoice> RunSelectDeviceDialog() override;
  std::optional<std::string> ChooseDataFile() override;

  // Answers the next dialogs will give, in order; a dialog with no answer queued cancels.
  void QueueSelectDevice(std::optional<DeviceChoice> answer) { selectDevice_.push_back(answer); }
  void QueueDataFile(std::optional<std::string> path) { dataFile_.push_back(std::move(path)); }
  int DialogsShown() const { return dialogsShown_; }

  std::vector<Message> Messages() const;
  // Every caption the status bar showed, in order, and "Ready" after each indicator.
  const std::vector<std::string>& StatusTexts() const { return statusTexts_; }
  bool ProgressActive() const { return progressActive_; }
  int ProgressPos() const { return progressPos_; }
  int Shows() const { return shows_; }
  int Pumps() const { return pumps_; }
  // Sees the form every time it is shown: what the operator saw in the middle of an operation.
  void SetShowHook(std::function<void(const FormState&)> hook) { onShow_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<std::string> statusTexts_;
  bool progressActive_ = false;
  int progressPos_ = 0;
  int shows_ = 0;
  int pumps_ = 0;
  int dialogsShown_ = 0;
  std::deque<std::optional<DeviceChoice>> selectDevice_;
  std::deque<std::optional<std::string>> dataFile_;
  std::function<void(const FormState&)> onShow_;
};

}  // namespace ordevan
