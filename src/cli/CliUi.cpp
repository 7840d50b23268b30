#include "cli/CliUi.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/StepReport.h"
#include "console/Console.h"
#include "platform/FileCalls.h"
#include "platform/Terminal.h"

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

constexpr int kStandardInput = 0;

// A message box text on one line: its own line breaks become " / ".
std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF is one break, so its LF is skipped here: "a\r\nb\n\nc" gives "a / b /  / c".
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

// At most this many bytes of a packet or a block in hexadecimal; a command packet fits whole.
constexpr std::size_t kHexShown = 64;

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  const std::size_t shown = std::min(bytes.size(), kHexShown);
  for (std::size_t i = 0; i < shown; ++i) out += FormatText(i == 0 ? "%02X" : " %02X", bytes[i]);
  if (shown < bytes.size()) out += " ...";
  return out;
}

}  // namespace

std::vector<std::string> ExchangeLines(const ExchangeEvent& e) {
  std::vector<std::string> lines;
  const std::string what = e.keyword.empty() ? std::string("block") : std::string(e.keyword);
  if (e.sentWithheld) {
    lines.push_back("> " + what + " (its bytes not shown: it carries a password)");
  } else if (!e.sent.empty()) {
    lines.push_back("> " + what + " (" + std::to_string(e.sent.size()) + " bytes): " + Hex(e.sent));
  }
  if (!e.written) {
    lines.push_back("< nothing: the write failed");
    return lines;
  }
  const double ms = std::chrono::duration<double, std::milli>(e.elapsed).count();
  std::string reply = "< " + std::to_string(e.reply.size()) + " of " + std::to_string(e.expected) +
                      " bytes after " + FormatText("%.1f", ms) + " ms";
  if (e.hungUp) reply += ", the line hung up";
  if (!e.reply.empty()) reply += ": " + Hex(e.reply);
  lines.push_back(reply);
  return lines;
}

void CliUi::OnExchange(const ExchangeEvent& event) {
  const std::vector<std::string> lines = ExchangeLines(event);
  std::lock_guard<std::mutex> lock(mutex_);
  ClearProgressLocked();
  for (const std::string& line : lines) {
    std::fprintf(err_, "ordevan-cli: %s%s\n", prefix_.c_str(), line.c_str());
  }
  std::fflush(err_);
  DrawProgressLocked();
}

CliUi::CliUi(bool jsonMode, std::FILE* out, std::FILE* err)
    : json_(jsonMode),
      out_(out),
      err_(err),
      progressOnTerminal_(platform::TakesEscapes(fileno(err))) {}

// After the first failed write every later line is dropped, so the failure is told once and the
// stop flag set once.
void CliUi::WriteOutLocked(const std::string& line) {
  if (outputFailed_) return;
  // One call per line: the units of a line print to the same stream from their own threads.
  std::fputs((line + "\n").c_str(), out_);
  if (std::fflush(out_) == 0 && !std::ferror(out_)) return;
  // Saved before the calls below, which may change errno.
  const int error = errno;
  outputFailed_ = true;
  ClearProgressLocked();
  std::fprintf(err_, "ordevan-cli: cannot write to standard output (%s); the run ends here\n",
               std::strerror(error));
  std::fflush(err_);
  if (stop_) stop_->store(true);
}

void CliUi::ShowFormValues(const FormTexts& texts, const UnitState&) {
  const std::string& log = texts.logText;
  std::lock_guard<std::mutex> lock(mutex_);
  if (log.size() < shownLog_) shownLog_ = 0;
  // Only whole lines: every logged text ends with CR LF.
  while (shownLog_ < log.size()) {
    const std::size_t end = log.find("\r\n", shownLog_);
    if (end == std::string::npos) break;
    std::string line = log.substr(shownLog_, end - shownLog_);
    shownLog_ = end + 2;
    if (json_ || collectStepLog_) stepLog_.push_back(line);
    if (!json_ && !quiet_) {
      ClearProgressLocked();
      WriteOutLocked(prefix_ + line);
      DrawProgressLocked();
    }
  }
}

void CliUi::MessageLocked(const std::string& line) {
  stepMessages_.push_back(line);
  ClearProgressLocked();
  std::fprintf(err_, "%s\n", line.c_str());
  std::fflush(err_);
  DrawProgressLocked();
}

void CliUi::MessageBox(const std::string& text, MessageKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (quiet_ && kind != MessageKind::Warning && kind != MessageKind::Error) {
    // Kept for the step's object; the step's result says it.
    stepMessages_.push_back("ordevan-cli: " + prefix_ + "[" + MessageKindName(kind) + "] " +
                            OneLine(text));
    return;
  }
  MessageLocked("ordevan-cli: " + prefix_ + "[" + MessageKindName(kind) + "] " + OneLine(text));
}

void CliUi::MessageBoxFromWatchThread(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++watchWarnings_[text];
}

void CliUi::ReportWatchWarnings() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [text, count] : watchWarnings_) {
    std::string line = "ordevan-cli: " + prefix_ + "[" + MessageKindName(MessageKind::Warning) +
                       "] " + OneLine(text);
    if (count > 1) line += " (" + std::to_string(count) + " times)";
    MessageLocked(line);
  }
  watchWarnings_.clear();
}

void CliUi::PrintError(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearProgressLocked();
  std::fprintf(err_, "ordevan-cli: %s%s\n", prefix_.c_str(), line.c_str());
  std::fflush(err_);
  DrawProgressLocked();
}

// ShowProgressLocked takes and releases mutex_ itself, so the observer may call back into methods
// that lock; with mutex_ still held that would deadlock.
void CliUi::ShowProgress(const ProgressEvent& event) {
  ShowProgressLocked(event);
  if (progressObserver_) progressObserver_(event);
}

void CliUi::ShowProgressLocked(const ProgressEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (event.phase) {
    case ProgressPhase::kBegin:
      progressActive_ = true;
      progressCaption_ = event.text;
      progressPos_ = 0;
      DrawProgressLocked();
      break;
    case ProgressPhase::kUpdate:
      progressCaption_ = event.text;
      progressPos_ = event.percent;
      DrawProgressLocked();
      if (progressLines_ && !quiet_) PrintProgressJsonLocked(event);
      break;
    case ProgressPhase::kEnd:
      ClearProgressLocked();
      progressActive_ = false;
      break;
  }
}

void CliUi::ClearProgressLocked() {
  if (!progressOnTerminal_ || quiet_ || !progressActive_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
}

void CliUi::DrawProgressLocked() {
  if (!progressOnTerminal_ || quiet_ || !progressActive_) return;
  constexpr int kWidth = 30;
  const int filled = std::max(0, std::min(kWidth, progressPos_ * kWidth / 100));
  std::fprintf(err_, "\r\033[K%s [%s%s]", progressCaption_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str());
  std::fflush(err_);
}

bool CliUi::AskOperator(const std::string& question) {
  if (!platform::IsTerminalFd(kStandardInput) || !platform::IsTerminalFd(fileno(err_))) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    std::fprintf(err_, "ordevan-cli: %s [y/N] ", question.c_str());
    std::fflush(err_);
  }
  // One short line, read without blocking past a stop request.
  std::string answer;
  constexpr std::size_t kLongestAnswer = 16;
  for (;;) {
    if (stop_ && stop_->load()) return false;
    if (platform::WaitForInput(kStandardInput, 100) <= 0) continue;
    char c = 0;
    if (platform::ReadFd(kStandardInput, &c, 1) != 1 || c == '\n' || c == '\r') break;
    if (answer.size() < kLongestAnswer) answer += c;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

std::vector<std::string> CliUi::TakeStepLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Handing over and emptying happen under one lock, so a line logged meanwhile falls in exactly
  // one step's result.
  return std::exchange(stepLog_, {});
}

std::vector<std::string> CliUi::TakeStepMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(stepMessages_, {});
}

void CliUi::PrintLine(const std::string& line) {
  if (json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ClearProgressLocked();
  WriteOutLocked(prefix_ + line);
  DrawProgressLocked();
}

void CliUi::PrintProgressJsonLocked(const ProgressEvent& event) {
  WriteOutLocked(cli::ProgressObject(event).dump());
}

void CliUi::PrintJson(const std::string& object) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteOutLocked(object);
}

station::Json CliUi::StepObject(const job::Step& step, const job::StepResult& result) {
  return cli::StepObject(step, result, *this);
}

void CliUi::PrintStepText(const job::Step& step, const job::StepResult& result) {
  cli::PrintStepText(step, result, *this);
}

station::Json CliUi::ProgressObject(const ProgressEvent& event) {
  return cli::ProgressObject(event);
}

void CliUi::ServeStation(std::atomic<bool>* stop,
                         std::function<void(const ProgressEvent&)> progress) {
  SetProgressLines(false);
  SetCollectStepLog(true);
  SetStopFlag(stop);
  SetProgressObserver(std::move(progress));
}

}  // namespace ordevan::cli
