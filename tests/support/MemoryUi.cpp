/*
 * Records message boxes and progress in call order; mutex_ guards messages_ alone, so progress
 * calls and their getters belong on one thread.
 */
#include "support/MemoryUi.h"

namespace ordevan {

void MemoryUi::MessageBox(const std::string& text, MessageKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back({text, kind});
}

void MemoryUi::MessageBoxFromWatchThread(const std::string& text) {
  // No lock is taken here: MessageBox locks mutex_ itself, and std::mutex is not recursive.
  MessageBox(text, MessageKind::Warning);
}

std::vector<MemoryUi::Message> MemoryUi::Messages() const {
  // The copy is made under the lock, so callers can read it unlocked.
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void MemoryUi::ShowProgress(const ProgressEvent& event) {
  switch (event.phase) {
    case ProgressPhase::kBegin:
      progressActive_ = true;
      progressPos_ = 0;
      statusTexts_.push_back(event.text);
      break;
    case ProgressPhase::kUpdate:
      progressPos_ = event.percent;
      statusTexts_.push_back(event.text);
      break;
    case ProgressPhase::kEnd:
      // progressPos_ stays: after an update to 40 it reads 40 until the next kBegin.
      progressActive_ = false;
      statusTexts_.push_back("Ready");
      break;
  }
  progressEvents_.push_back(event);
}

}  // namespace ordevan
