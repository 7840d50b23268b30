#include "cli/CliUi.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "access/Secret.h"
#include "dump/DumpData.h"

namespace ordevan::cli {

const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information: return "information";
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    case MessageKind::Plain: break;
  }
  return "message";
}

namespace {

// A message box text on one line: its own line breaks become " / ".
std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += " / ";
      ++i;
    } else if (text[i] == '\n' || text[i] == '\r') {
      out += " / ";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

CliUi::CliUi(bool jsonMode, std::FILE* out, std::FILE* err)
    : json_(jsonMode), out_(out), err_(err), progressOnTerminal_(isatty(fileno(err)) == 1) {}

void CliUi::ShowFormValues(const FormState& form) {
  const std::string& log = form.logText;
  if (log.size() < shownLog_) shownLog_ = 0;
  // Only whole lines: every logged text ends with CR LF.
  while (shownLog_ < log.size()) {
    const std::size_t end = log.find("\r\n", shownLog_);
    if (end == std::string::npos) break;
    std::string line = log.substr(shownLog_, end - shownLog_);
    shownLog_ = end + 2;
    if (json_) {
      stepLog_.push_back(line);
    } else {
      if (progressActive_ && progressOnTerminal_) std::fputs("\r\033[K", err_);
      std::fprintf(out_, "%s\n", line.c_str());
      std::fflush(out_);
      if (progressActive_) DrawProgress();
    }
  }
}

void CliUi::MessageBox(const std::string& text, MessageKind kind) {
  std::lock_guard<std::mutex> lock(errMutex_);
  const std::string line = std::string("ordevan-cli: [") + MessageKindName(kind) + "] " + OneLine(text);
  stepMessages_.push_back(line);
  if (progressActive_ && progressOnTerminal_) std::fputs("\r\033[K", err_);
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
}

void CliUi::MessageBoxFromWatchThread(const std::string& text) {
  MessageBox(text, MessageKind::Warning);
}

bool CliUi::ProgressCreate(const std::string& caption) {
  progressActive_ = true;
  progressCaption_ = caption;
  progressPos_ = 0;
  DrawProgress();
  return true;
}

void CliUi::ProgressSetText(const std::string& caption) {
  progressCaption_ = caption;
  DrawProgress();
}

void CliUi::ProgressSetPos(int percent) {
  progressPos_ = percent;
  DrawProgress();
}

void CliUi::ProgressDestroy() {
  if (progressOnTerminal_) {
    std::lock_guard<std::mutex> lock(errMutex_);
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
  }
  progressActive_ = false;
}

void CliUi::DrawProgress() {
  if (!progressOnTerminal_ || !progressActive_) return;
  constexpr int kWidth = 30;
  const int filled = std::max(0, std::min(kWidth, progressPos_ * kWidth / 100));
  std::lock_guard<std::mutex> lock(errMutex_);
  std::fprintf(err_, "\r\033[K%s [%s%s]", progressCaption_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str());
  std::fflush(err_);
}

std::optional<DeviceChoice> CliUi::RunSelectDeviceDialog() {
  auto answer = selectDevice_;
  selectDevice_.reset();
  return answer;
}

std::optional<std::string> CliUi::ChooseDataFile() { return std::exchange(dataFile_, std::nullopt); }

bool CliUi::Press(int count, const std::vector<std::string>& prompts,
                  const std::function<bool(std::vector<std::string>&)>& press) {
  lastPressAccepted_ = false;
  passwordError_.clear();
  if (!passwords_) {
    passwordError_ = "no password source";
    return false;
  }
  auto taken = passwords_->Take(count, prompts, passwordError_);
  if (!taken) return false;
  lastPressAccepted_ = press(*taken);
  for (std::string& p : *taken) WipeSecret(p);
  return lastPressAccepted_;
}

void CliUi::RunPasswordChangeDialog(const PasswordChangePress& change) {
  Press(2, {"Current password", "New password"},
        [&](std::vector<std::string>& p) { return change(p[0], p[1]); });
}

bool CliUi::RunCheckPasswordDialog(const PasswordPress& check) {
  return Press(1, {"Password"}, [&](std::vector<std::string>& p) { return check(p[0]); });
}

void CliUi::RunClearCountDialog(const PasswordPress& clear) {
  Press(1, {"Password"}, [&](std::vector<std::string>& p) { return clear(p[0]); });
}

void CliUi::RunKeyLockDialog(const std::function<std::string()>&, const PasswordPress& press) {
  Press(1, {"Password"}, [&](std::vector<std::string>& p) { return press(p[0]); });
}

void CliUi::RunDumpDialog(DumpDataModel& model) {
  if (dumpDevice_) {
    model.ChooseSource(DumpSource::kDevice, dumpAddress_);
  } else {
    model.Set(dumpAddress_);
  }
  dumpLines_.clear();
  const DumpGrid& grid = model.Grid();
  for (int row = 0; row < grid.Rows(); ++row) {
    std::string line;
    for (int col = 0; col < grid.Cols(); ++col) {
      std::string cell = grid.TextMatrix(row, col);
      if (col == 0) cell.resize(std::max<std::size_t>(cell.size(), 8), ' ');
      line += (col ? " " : "") + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    dumpLines_.push_back(line);
  }
}

std::vector<std::string> CliUi::TakeStepLog() { return std::exchange(stepLog_, {}); }

std::vector<std::string> CliUi::TakeStepMessages() {
  std::lock_guard<std::mutex> lock(errMutex_);
  return std::exchange(stepMessages_, {});
}

void CliUi::PrintLine(const std::string& line) {
  if (json_) return;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

}  // namespace ordevan::cli
