/*
 * Records what an operator would have been shown and answers dialogs from queues filled
 * beforehand. The mutex guards the message list alone, as the watch thread may add to it;
 * captions, progress and the dialog queues are used without a lock.
 */
#include "console/MemoryUi.h"

namespace ordevan {

void MemoryUi::MessageBox(const std::string& text, MessageKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back({text, kind});
}

void MemoryUi::MessageBoxFromWatchThread(const std::string& text) {
  MessageBox(text, MessageKind::Warning);
}

std::vector<MemoryUi::Message> MemoryUi::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool MemoryUi::ProgressCreate(const std::string& caption) {
  progressActive_ = true;
  progressPos_ = 0;
  statusTexts_.push_back(caption);
  return true;
}

void MemoryUi::ProgressSetText(const std::string& caption) { statusTexts_.push_back(caption); }

void MemoryUi::ProgressSetPos(int percent) { progressPos_ = percent; }

void MemoryUi::ProgressDestroy() {
  progressActive_ = false;
  statusTexts_.push_back("Ready");
}

std::optional<DeviceChoice> MemoryUi::RunSelectDeviceDialog() {
  ++dialogsShown_;
  // An empty queue cancels and stays empty, while a queued nullopt cancels one dialog and is used
  // up. Both count as a dialog shown.
  if (selectDevice_.empty()) return std::nullopt;
  auto answer = selectDevice_.front();
  selectDevice_.pop_front();
  return answer;
}

std::optional<std::string> MemoryUi::ChooseDataFile() {
  ++dialogsShown_;
  if (dataFile_.empty()) return std::nullopt;
  auto answer = dataFile_.front();
  dataFile_.pop_front();
  return answer;
}

}  // namespace ordevan
