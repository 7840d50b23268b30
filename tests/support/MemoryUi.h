#pragma once
// The seam kept in memory, for the tests, benchmarks and fuzz targets. The form state is the
// truth, so showing and taking values change nothing; what the operator would have seen
// (message boxes, progress captions) is recorded.
#include <functional>
#include <mutex>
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

  void ShowFormValues(const FormTexts& texts, const UnitState& unit) override {
    ++shows_;
    if (onShow_) onShow_(texts, unit);
  }
  void TakeFormValues(FormTexts&, UnitState&) override {}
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

  std::vector<Message> Messages() const;
  // Every caption the status bar showed, in order, and "Ready" after each indicator.
  const std::vector<std::string>& StatusTexts() const { return statusTexts_; }
  bool ProgressActive() const { return progressActive_; }
  const std::vector<ProgressEvent>& ProgressEvents() const { return progressEvents_; }
  int ProgressPos() const { return progressPos_; }
  int Shows() const { return shows_; }
  int Pumps() const { return pumps_; }
  // Sees the form every time it is shown: what the operator saw in the middle of an operation.
  void SetShowHook(std::function<void(const FormTexts&, const UnitState&)> hook) {
    onShow_ = std::move(hook);
  }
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
  std::function<void(const FormTexts&, const UnitState&)> onShow_;
  std::function<void()> onPump_;
};

}  // namespace ordevan
