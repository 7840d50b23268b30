#include "console/Console.h"

#include <cstdarg>
#include <optional>


namespace ordevan {
namespace {

// Holds only a reference; the console owns the sink and so outlives it. Lines logged by image
// operations pass through AppendLog and reach the log file too.
class ConsoleImageSink final : public ImageFileSink {
 public:
  explicit ConsoleImageSink(Console& console) : console_(console) {}
  void Log(LogLine line) override { console_.Log(line); }
  void Log(std::string_view text) override { console_.AppendLog(text); }
  void TakeFormValues() override { console_.TakeFormValues(); }
  void ShowFormValues() override { console_.ShowFormValues(); }
  void ShowProgress(const ProgressEvent& event) override { console_.Ui().ShowProgress(event); }
  void ShowError(std::string_view text) override {
    console_.MessageBox(std::string(text), MessageKind::Error);
  }

 private:
  Console& console_;
};

}  // namespace

Console::Console(ConsoleUi& ui, Clock& clock, ConsoleOptions options)
    : ui_(ui), clock_(clock), options_(std::move(options)), port_(clock) {
  // Read from options_, because the parameter was already moved from in the initializer list.
  frame_.programDirectory = options_.programDirectory;
  // Without a directory no lock is made, and HoldsProgramDirectory() then answers false.
  if (!options_.programDirectory.empty()) {
    directoryLock_ = std::make_unique<ProgramDirectoryLock>(options_.programDirectory);
  }
  if (!options_.logFile.empty()) {
    // Told once, and posted rather than shown at once: a write may run inside another message
    // or in the middle of an operation, which goes on; the window shows the box when it ends.
    logFile_.Open(options_.logFile, options_.logTimestamps,
                  [this](const std::string& text) { ui_.MessageBoxFromWatchThread(text); });
  }
  port_.SetMessageSink([this](const std::string& text) { ui_.MessageBoxFromWatchThread(text); });
  imageSink_ = std::make_unique<ConsoleImageSink>(*this);
}

Console::~Console() {
  // The message sink captures this, so it stays in place while the port closes and is emptied
  // before the members are destroyed.
  port_.Close();
  port_.SetMessageSink({});
}

std::string Console::ProgramDirectoryRefusal() const {
  if (directoryLock_) return directoryLock_->Refusal();
  return "No program directory was given for this console; start it with --data-dir DIR.";
}

void Console::AppendLog(std::string_view text) {
  form_.logText.append(text);
  form_.logText.append("\r\n");
  logFile_.WriteLine(text);
  ShowFormValues();
}

void Console::ShowFormValues() {
  ui_.ShowFormValues(form_, unit_);
  ui_.ScrollLogToEnd();
}

void Console::TakeFormValues() {
  ui_.TakeFormValues(form_, unit_);
  ui_.ScrollLogToEnd();
}

void Console::ShowFrameValues() { ui_.ShowFrameValues(frame_); }

void Console::TakeFrameValues() { ui_.TakeFrameValues(frame_); }

void Console::SetConnectionPane(const std::string& text) {
  frame_.connectionPane = text;
  ui_.ShowFrameValues(frame_);
}

// Takes the operator's edits first, since ShowFormValues writes the whole form back and would
// overwrite edits not yet in form_.
void Console::ShowSockets(const SocketTexts& texts) {
  TakeFormValues();
  form_.socketTexts = texts;
  ShowFormValues();
}

void Console::MessageBox(const std::string& text, MessageKind kind) { ui_.MessageBox(text, kind); }

std::string FormatText(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text needs, not what was stored: for 600 characters the
  // result is cut to the 511 that fit before the terminator.
  return std::string(buffer, size_t(std::min<int>(n, int(sizeof buffer) - 1)));
}

}  // namespace ordevan
