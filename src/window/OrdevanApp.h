#pragma once
// The application: builds the frame, the seam, the clock and the console, and starts them.
#include <QString>
#include <memory>

#include "window/CMelvanDoc.h"
#include "window/InputGate.h"
#include "window/StartOptions.h"

namespace ordevan {
class Console;
class RecordFile;
}

namespace ordevan::ui {

class CMainFrame;
class ProductionLock;
class ProductionMode;
class QtUi;
class UiClock;
class WindowDialogs;

inline constexpr char kOrganisationName[] = "Local AppWizard-Generated Applications";
inline constexpr char kApplicationName[] = "Ordevan";
inline constexpr char kApplicationVersion[] = "1.22";

// The names the profile and the command line go by; also right before a QApplication exists.
void SetApplicationNames();

class OrdevanApp {
 public:
  // The window's own dialogs unless another set is given (which must outlive the application).
  explicit OrdevanApp(WindowDialogs* dialogs = nullptr);
  ~OrdevanApp();
  OrdevanApp(const OrdevanApp&) = delete;
  OrdevanApp& operator=(const OrdevanApp&) = delete;

  // Needs a QApplication. False, with the reason in `error`, when the program cannot start.
  bool InitInstance(const StartOptions& options, QString* error = nullptr);

  CMainFrame& Frame() { return *frame_; }
  QtUi& Ui() { return *ui_; }
  UiClock& Clock() { return *clock_; }
  Console& GetConsole() { return *console_; }
  ProductionMode& Production() { return *production_; }
  ProductionLock& Lock() { return *lock_; }

  // Ends the program as Exit does (a termination signal asks for it): at once when no
  // operation runs, otherwise as soon as the running one has ended.
  void RequestQuit();
  // The log file is opened anew (SIGHUP, after a log rotation).
  void RequestLogReopen();

 private:
  void ScheduleStartupActions(const StartOptions& options);
  // A line that hung up shows as disconnected once no operation runs.
  void ShowHangUp();
  void QuitIfRequested();
  void Quit();

  InputGate gate_;
  std::unique_ptr<WindowDialogs> ownDialogs_;
  WindowDialogs* dialogs_ = nullptr;
  bool quitRequested_ = false;
  bool quitting_ = false;
  CMelvanDoc document_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<QtUi> ui_;
  std::unique_ptr<UiClock> clock_;
  std::unique_ptr<RecordFile> recorder_;
  std::unique_ptr<Console> console_;  // first to go: it closes the port
  std::unique_ptr<ProductionMode> production_;
  std::unique_ptr<ProductionLock> lock_;
};

}  // namespace ordevan::ui
