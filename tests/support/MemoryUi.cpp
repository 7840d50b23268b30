#include "support/MemoryUi.h"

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
      progressActive_ = false;
      statusTexts_.push_back("Ready");
      break;
  }
  progressEvents_.push_back(event);
}

std::optional<DeviceChoice> MemoryUi::RunSelectDeviceDialog() {
  ++dialogsShown_;
  if (selectDevice_.empty()) return std::nullopt;
  auto answer = selectDevice_.front();
  selectDevice_.pop_front();
  return answer;
}

std::optional<DataFileChoice> MemoryUi::ChooseDataFile() {
  ++dialogsShown_;
  if (dataFile_.empty()) return std::nullopt;
  auto answer = dataFile_.front();
  dataFile_.pop_front();
  return answer;
}

namespace {

template <typename T>
T TakeFront(std::deque<T>& queue) {
  if (queue.empty()) return T{};
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

}  // namespace

void MemoryUi::RunPasswordChangeDialog(const PasswordChangePress& change) {
  ++dialogsShown_;
  DialogRun run{"Password Change", {}, {}};
  for (auto& [current, next] : TakeFront(passwordChange_)) {
    const bool closed = change(current, next);
    run.pressResults.push_back(closed);
    if (closed) break;
  }
  dialogRuns_.push_back(std::move(run));
}

bool MemoryUi::RunCheckPasswordDialog(const PasswordPress& check) {
  ++dialogsShown_;
  DialogRun run{"Check Password", {}, {}};
  std::optional<std::string> password = TakeFront(checkPassword_);
  bool accepted = false;
  if (password) {
    accepted = check(*password);
    run.pressResults.push_back(true);
  }
  dialogRuns_.push_back(std::move(run));
  return accepted;
}

void MemoryUi::RunClearCountDialog(const PasswordPress& clear) {
  ++dialogsShown_;
  DialogRun run{"Clear Count", {}, {}};
  for (std::string& password : TakeFront(clearCount_)) {
    const bool closed = clear(password);
    run.pressResults.push_back(closed);
    if (closed) break;
  }
  dialogRuns_.push_back(std::move(run));
}

void MemoryUi::RunKeyLockDialog(const std::function<std::string()>& caption,
                                const PasswordPress& press) {
  ++dialogsShown_;
  DialogRun run{"Key Lock", {}, {caption()}};
  for (std::string& password : TakeFront(keyLock_)) {
    const bool closed = press(password);
    run.pressResults.push_back(closed);
    run.captions.push_back(caption());
    if (closed) break;
  }
  dialogRuns_.push_back(std::move(run));
}

void MemoryUi::RunDumpDialog(DumpDataModel& model) {
  ++dialogsShown_;
  dialogRuns_.push_back({"Dump Data", {}, {}});
  if (auto script = TakeFront(dump_)) script(model);
}

}  // namespace ordevan
