#pragma once
// The operator seam with widgets: the form state into the form's controls and back, the
// selector toolbar, message boxes, the status-bar progress indicator and repaints during waits;
// beside it, the dialogs the window's handlers open to gather an operation's inputs.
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

#include "catalogue/DeviceListFile.h"
#include "console/ConsoleUi.h"
#include "window/WindowDialogs.h"

class QWidget;

namespace ordevan::ui {

class CMainFrame;
class CProgressIndicator;
class InputGate;

class QtUi final : public QObject, public ConsoleUi {
  Q_OBJECT

 public:
  QtUi(CMainFrame& frame, InputGate& gate, WindowDialogs& dialogs);
  ~QtUi() override;

  void ShowFormValues(const FormTexts& form, const UnitState& unit) override;
  // Reads back only what the operator can change: the two address boxes and the check boxes.
  // The read-only boxes keep their texts exactly as received.
  void TakeFormValues(FormTexts& form, UnitState& unit) override;
  void ScrollLogToEnd() override;

  void ShowFrameValues(const FrameState& frame) override;
  void TakeFrameValues(FrameState& frame) override;

  // Highlights each Setting Information box whose value differs from what the selectors and
  // the Data Information group show, with both values in its tooltip; clears the others. Runs
  // with every showing of the form's values (so after every GETINFO) and after every command.
  void ShowSettingDifferences(const FormTexts& form, const UnitState& unit,
                              const FrameState& frame);

  void MessageBox(const std::string& text, MessageKind kind) override;
  void MessageBoxFromWatchThread(const std::string& text) override;

  void ShowProgress(const ProgressEvent& event) override;

  void PumpPaint() override;

  // The dialogs the handlers open, answerable while the rest of the window takes no input.
  // Each returns nothing when the operator cancels.
  // Whether the connect may do the maintenance the unit needs (the "ask" policy); no answer
  // is a no.
  bool ConfirmMaintenance(const std::string& question);
  // Select Device: the catalogue indexes of the product chosen with OK.
  std::optional<DeviceChoice> RunSelectDeviceDialog();
  // File Open: the full path of the chosen data file, and whether it is read by its content
  // or as a binary image.
  std::optional<DataFileChoice> ChooseDataFile();

  // Save Log: asks where, then writes the log text there whole (under a temporary name, then
  // renamed) or not at all, and tells the operator when it cannot.
  void SaveLog(const std::string& logText);
  // Open Job's file; nothing when cancelled.
  std::optional<std::string> ChooseJobFile();

  // The password dialogs, as WindowDialogs describes them; after each press the window
  // repaints before it takes the operator's input again.
  void RunPasswordChangeDialog(const PasswordChangePress& change);
  bool RunCheckPasswordDialog(const PasswordPress& check);
  void RunClearCountDialog(const PasswordPress& clear);
  void RunKeyLockDialog(const std::function<std::string()>& caption, const PasswordPress& press);
  // Dump Data on a model that has read its first page.
  void RunDumpDialog(DumpDataModel& model);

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
