#include "console/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <optional>
#include <system_error>

#include "catalogue/DeviceSelectionHandlers.h"
#include "session/Connection.h"

namespace ordevan {
namespace {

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
  frame_.programDirectory = options_.programDirectory;
  if (!options_.programDirectory.empty()) {
    directoryLock_ = std::make_unique<ProgramDirectoryLock>(options_.programDirectory);
  }
  if (!options_.logFile.empty()) {
    logFd_ = ::open(options_.logFile.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  }
  port_.SetMessageSink([this](const std::string& text) { ui_.MessageBoxFromWatchThread(text); });
  imageSink_ = std::make_unique<ConsoleImageSink>(*this);
}

Console::~Console() {
  port_.Close();
  port_.SetMessageSink({});
  if (logFd_ >= 0) ::close(logFd_);
}

std::string Console::ProgramDirectoryRefusal() const {
  if (directoryLock_) return directoryLock_->Refusal();
  return "No program directory was given for this console; start it with --data-dir DIR.";
}

void Console::AppendLog(std::string_view text) {
  form_.logText.append(text);
  form_.logText.append("\r\n");
  if (logFd_ >= 0) WriteLogFileLine(text);
  ShowFormValues();
}

void Console::WriteLogFileLine(std::string_view text) {
  // One write per line, straight to the file, so a crash keeps every line logged before it.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  std::size_t done = 0;
  int error = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(logFd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += std::size_t(n);
  }
  if (done == line.size() || logWriteFailureReported_) return;
  logWriteFailureReported_ = true;
  // Told once, and posted rather than shown here: this write may run inside another message
  // or in the middle of an operation, which goes on; the window shows the box when it ends.
  ui_.MessageBoxFromWatchThread("The log file " + options_.logFile + " could not be written.\n" +
                                std::system_category().message(error) +
                                "\nThe console goes on; lines may be missing from that file.");
}

void Console::ShowFormValues() {
  ui_.ShowFormValues(form_);
  ui_.ScrollLogToEnd();
}

void Console::TakeFormValues() {
  ui_.TakeFormValues(form_);
  ui_.ScrollLogToEnd();
}

void Console::ShowFrameValues() { ui_.ShowFrameValues(frame_); }

void Console::TakeFrameValues() { ui_.TakeFrameValues(frame_); }

void Console::SetConnectionPane(const std::string& text) {
  frame_.connectionPane = text;
  ui_.ShowFrameValues(frame_);
}

void Console::ShowSockets(const SocketTexts& texts) {
  TakeFormValues();
  form_.socketTexts = texts;
  ShowFormValues();
}

void Console::MessageBox(const std::string& text, MessageKind kind) { ui_.MessageBox(text, kind); }

void OnInitialUpdate(Console& console) {
  FormState& form = console.Form();
  form.image.sourceFilePath.clear();
  form.idle = 1;
  EnableProgramOptions(console);
  for (int i = 0; i < 8; ++i) form.socketTexts[i] = "Socket #" + std::to_string(i + 1);
  console.ShowFormValues();
  LoadDeviceList(console);
}

std::string FormatText(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, size_t(std::min<int>(n, int(sizeof buffer) - 1)));
}

}  // namespace ordevan
