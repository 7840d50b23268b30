#pragma once
// The console's working context: the unit's state, the form's texts and the frame state, the
// one serial port, the clock and the seam to the operator. The handlers of every subsystem run
// against it.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/Configuration.h"
#include "console/ConsoleUi.h"
#include "console/FormTexts.h"
#include "console/FrameState.h"
#include "console/ImageFileSink.h"
#include "console/LogFile.h"
#include "console/OperatorView.h"
#include "console/ProgramDirectoryLock.h"
#include "console/UnitState.h"
#include "link/CCommPort.h"
#include "link/Clock.h"
#include "platform/PrintfFormat.h"

namespace ordevan {

struct ConsoleOptions {
  std::vector<std::string> ports;  // scanned in order by USB Connect
  std::string programDirectory;    // with its trailing separator
  std::string logFile;             // every log line is appended here too, when set
  // The built-in simulated unit's port, when there is one: the only unit that may be sent
  // the stand-in firmware and FPGA images of a build without the maker's.
  std::string simulatedPort;
  bool logTimestamps = false;  // each line of the log file starts with its time
  // What a connect may do on its own to a unit that needs maintenance.
  MaintenancePolicy maintenance = MaintenancePolicy::kAuto;
  // Kept for the records; nothing decides from them.
  std::string station;
  std::string operatorName;
  std::string workOrder;
  std::string product;
};

class Console {
 public:
  Console(ConsoleUi& ui, Clock& clock, ConsoleOptions options);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  UnitState& Unit() { return unit_; }
  FormTexts& Form() { return form_; }
  FrameState& Frame() { return frame_; }
  CCommPort& Port() { return port_; }
  Clock& GetClock() { return clock_; }
  ConsoleUi& Ui() { return ui_; }
  const ConsoleOptions& Options() const { return options_; }

  // The only way text enters the operator log: the text and CR LF, then every control refreshed.
  void AppendLog(std::string_view text);
  void ShowFormValues();
  void TakeFormValues();
  void ShowFrameValues();
  void TakeFrameValues();
  void SetConnectionPane(const std::string& text);
  void MessageBox(const std::string& text, MessageKind kind = MessageKind::Information);

  // What the operator sees, named: the view renders the texts.
  void Log(LogLine line) { AppendLog(view_->Text(line)); }
  void Tell(Notice notice, MessageKind kind) { MessageBox(std::string(view_->Text(notice)), kind); }
  // The eight texts of the socket-state panel, shown at once.
  void ShowSockets(const SocketTexts& texts);
  const OperatorView& View() const { return *view_; }
  // Another rendering of the same operations (the programs keep the standard one).
  void SetView(const OperatorView& view) { view_ = &view; }

  // The log, form exchange and progress indicator as the image file operations want them.
  ImageFileSink& ImageSink() { return *imageSink_; }

  // False when the log file named in the options could not be opened.
  bool LogFileOpen() const { return logFile_.IsOpen(); }
  // Set from a signal handler: the log file is opened anew before its next line.
  std::atomic<bool>& LogReopenRequest() { return logFile_.ReopenRequest(); }
  // The same at once, from the console's own thread.
  void ReopenLogFile() { logFile_.Reopen(); }

  // False when another console holds the program directory: this one must not start. The
  // refusal names the directory and the way out.
  bool HoldsProgramDirectory() const { return directoryLock_ && directoryLock_->Held(); }
  std::string ProgramDirectoryRefusal() const;

  // A request to end the work at the next safe point. A plain lock-free flag, so a signal
  // handler may set it; a transfer reads it between blocks and abandons with its stop block.
  std::atomic<bool>& StopRequest() { return stopRequest_; }
  bool StopRequested() const { return stopRequest_.load(std::memory_order_relaxed); }

 private:
  ConsoleUi& ui_;
  Clock& clock_;
  ConsoleOptions options_;
  UnitState unit_;
  FormTexts form_;
  FrameState frame_;
  CCommPort port_;
  std::unique_ptr<ProgramDirectoryLock> directoryLock_;
  LogFile logFile_;
  std::unique_ptr<ImageFileSink> imageSink_;
  const OperatorView* view_ = &StandardView();
  std::atomic<bool> stopRequest_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// "%08X"-style helpers used by several handlers.
std::string FormatText(const char* format, ...)
    __attribute__((format(ORDEVAN_PRINTF_FORMAT, 1, 2)));

}  // namespace ordevan
