#pragma once
// The operator seam with widgets: the form state into the form's controls and back, the
// selector toolbar, message boxes, the status-bar progress indicator and repaints during waits.
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleUi.h"
#include "window/ProductionJob.h"

class QWidget;

namespace ordevan::ui {

class CMainFrame;
class CProgressIndicator;
class InputGate;
class WindowDialogs;

class QtUi final : public QObject, public ConsoleUi, public JobAnswers {
  Q_OBJECT

 public:
  QtUi(CMainFrame& frame, InputGate& gate, WindowDialogs& dialogs);
  ~QtUi() override;

  void ShowFormValues(const FormState& form) override;
  // Reads back only what the operator can change: the two address boxes and the check boxes.
  // The read-only boxes keep their texts exactly as received.
  void TakeFormValues(FormState& form) override;
  void ScrollLogToEnd() override;

  void ShowFrameValues(const FrameState& frame) override;
  void TakeFrameValues(FrameState& frame) override;

  // Highlights each Setting Information box whose value differs from what the selectors and
  // the Data Information group show, with both values in its tooltip; clears the others. Runs
  // with every showing of the form's values (so after every GETINFO) and after every command.
  void ShowSettingDifferences(const FormState& form, const FrameState& frame);

  void MessageBox(const std::string& text, MessageKind kind) override;
  void MessageBoxFromWatchThread(const std::string& text) override;
  bool ConfirmMaintenance(const std::string& question) override;

  void ShowProgress(const ProgressEvent& event) override;

  void PumpPaint() override;

  std::optional<DeviceChoice> RunSelectDeviceDialog() override;
  std::optional<DataFileChoice> ChooseDataFile() override;
  // The next Select Device and File Open are answered with these instead of a dialog, once:
  // a production job chooses its device and data file itself.
  void AnswerNextSelectDevice(DeviceChoice choice) override { deviceAnswer_ = choice; }
  void AnswerNextDataFile(DataFileChoice choice) override { dataFileAnswer_ = std::move(choice); }
  void ForgetAnswers() override {
    deviceAnswer_.reset();
    dataFileAnswer_.reset();
  }

  // Save Log: asks where, then writes the log text there whole (under a temporary name, then
  // renamed) or not at all, and tells the operator when it cannot.
  void SaveLog(const std::string& logText);
  // Open Job's file; nothing when cancelled.
  std::optional<std::string> ChooseJobFile();

  void RunPasswordChangeDialog(const PasswordChangePress& change) override;
  bool RunCheckPasswordDialog(const PasswordPress& check) override;
  void RunClearCountDialog(const PasswordPress& clear) override;
  void RunKeyLockDialog(const std::function<std::string()>& caption,
                        const PasswordPress& press) override;
  void RunDumpDialog(DumpDataModel& model) override;

  CProgressIndicator* Progress() const;
  // Watch-thread messages that wait for the running operation (or an open box) to end.
  std::size_t PendingMessages() const { return pending_.size(); }
  // Watch-thread texts posted, waiting or on the screen.
  std::size_t WatchMessagesInFlight() const;

 private:
  void ShowLog(const std::string& log);
  void OnWatchThreadMessage(const std::string& text);
  void ShowPendingMessages();
  // A press blocks while the unit answers; what the operator did meanwhile is dropped, not
  // played into the dialog afterwards.
  PasswordPress Settled(const PasswordPress& press);

  CMainFrame& frame_;
  InputGate& gate_;
  WindowDialogs& dialogs_;
  std::optional<DeviceChoice> deviceAnswer_;
  std::optional<DataFileChoice> dataFileAnswer_;
  QPointer<CProgressIndicator> progress_;
  // How much of the log text the log box shows, and the bytes just before that point, to tell
  // a log that grew from one that was replaced.
  std::size_t shownLogLength_ = 0;
  std::string shownLogTail_;
  std::deque<std::string> pending_;
  bool showingWatchMessage_ = false;
  mutable std::mutex watchMutex_;  // the watch thread posts, the UI thread shows
  std::set<std::string> watchTexts_;
  // The device selector's entries as last shown, to name the selected device's part.
  std::vector<DeviceListEntry> shownDeviceList_;
};

// The system's texts are bytes; every byte shows as the character of the same code.
QString FromBytes(const std::string& bytes);
std::string ToBytes(const QString& text);
// A log line, message or port name as the window shows it. File and port names are kept as the
// bytes the file system knows them by (UTF-8) and show as the file dialog shows them; a text
// that is not UTF-8 (the unit's own bytes) shows byte for byte.
QString ShownText(std::string_view bytes);
std::string FileNameBytes(const QString& path);

}  // namespace ordevan::ui
