#pragma once
// The console's only top-level window: menus, the main and selector toolbars, the status bar
// with its message and connection panes, and the form. Every command, button, check box,
// selector and Enter in an address box reaches its handler through Dispatch, keyed by its id.
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "console/Progress.h"
#include "catalogue/DeviceListFile.h"
#include "window/BusyText.h"
#include "window/CMelvanView.h"
#include "window/HelpManual.h"
#include "window/HelpWindow.h"
#include "window/ResultPresentation.h"

class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace ordevan {
class Console;
}

namespace ordevan::ui {

class ResultPanel;
class WorkspaceArea;

inline constexpr char kUntitledTitle[] = "Untitled";
inline constexpr char kAppTitle[] = "Ordevan";
inline constexpr int kConnectionPaneWidth = 100;

// Widths and list heights of the three selectors, in pixels.
inline constexpr int kDeviceSelectorWidth = 310;
inline constexpr int kDeviceSelectorListHeight = 120;
inline constexpr int kVoltageSelectorWidth = 100;
inline constexpr int kVoltageSelectorListHeight = 100;

// What an update handler decides for one command.
struct CommandState {
  bool enabled = true;
  std::optional<bool> checked;  // for items with a check mark
};

class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  using Handler = std::function<void()>;
  using UpdateHandler = std::function<CommandState()>;

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // False when a bar could not be built; the program then does not start.
  bool Created() const { return created_; }

  // The console whose flags the update rules and the close rule read.
  void AttachConsole(Console* console) { console_ = console; }

  // The one place where handlers are connected: a command id, or a control id (1446, 1448 and
  // 1449 selector changes; 1149, 1151 buttons; 1210 and 1001-1006, 1013 check box clicks; 1010
  // and 1011 Enter). An id without a handler does nothing.
  void SetHandler(int id, Handler handler);
  bool HasHandler(int id) const;
  // Replaces the built-in enable rule of one command (the Program Option items, for example).
  void SetUpdateHandler(int id, UpdateHandler update);

  // Runs the handler of `id`. Dropped while another handler runs: nothing queues behind an
  // operation. A command that talks to the unit runs with the window visibly busy: every
  // command and the form disabled, the busy cursor, the activity pane naming it.
  void Dispatch(int id);
  bool CommandRunning() const { return running_ > 0; }
  // The main window takes no input while this holds.
  bool Busy() const;

  // A progress event of the running command: a long transfer shows its time gone and to go,
  // and Download and Read Buffer can be stopped with Abort meanwhile.
  void ShowBusyProgress(const ProgressEvent& event);

  // The end of an operation: the socket marks and the verdict (for the operations with a
  // result per socket), and the activity pane's line once the command has ended.
  void ShowOperationResult(Operation operation, HandlerStatus status,
                           std::optional<SocketMask> failureMask);
  // The socket boxes are about to be shown anew: no marks, the verdict NOT RUN (while a
  // command runs, it keeps naming the command).
  void ClearSocketResults();
  // The unit is no longer there: the verdict says so (the marks stay as the unit last gave them).
  enum class UnitGone { kDisconnected, kHungUp, kLost };
  void ShowUnitGone(UnitGone why);
  // A line in the activity pane (once the running command has ended); empty hides the pane.
  void ShowActivity(const QString& text);
  // The cycle key pressed while an operation runs: refused, and the status bar says so.
  void RefuseCycleKey();

  // Production mode: the selectors, Select Device, File Open and the Program Option items are
  // disabled, and the form keeps its option boxes and address boxes disabled. The socket
  // tiles show the results, the form folds away (the operator can unfold it), and the window
  // takes the size the tiles need; it shrinks back once the mode ends.
  void SetSettingsLocked(bool locked);
  bool SettingsLocked() const { return settingsLocked_; }
  // "<name> - Ordevan".
  void ShowDocumentTitle(const QString& name);
  // The sockets marked empty for the shift (bit n - 1: socket n): their results show greyed
  // and none of them fails the verdict.
  void SetEmptySockets(SocketMask sockets);
  SocketMask EmptySockets() const { return emptySockets_; }
  // Asked before the window closes while nothing runs (production mode asks the password);
  // false keeps it open.
  void SetCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

  // How the Help items reach their pages; the desktop's own unless replaced (tests).
  void SetHelpAccess(HelpAccess access) { help_ = std::move(access); }

  // Applies the update rules to every command that a toolbar or a key can reach; menus
  // refresh their own items as they open.
  void RefreshCommandStates();
  // Frame around the form (and the tiles, in production mode) at their own size, within the
  // screen: where the screen is too short for the verdict under the form it goes beside it,
  // and where it is too small even then the form's rows close up.
  void FitToForm();
  // The same, once the running command has shown everything (at once when none runs).
  void FitWhenIdle();
  // The device the Select Device dialog opens on: the selector's, else the unit's.
  std::optional<DeviceChoice> CurrentDevice() const;
  // The manual that came with the program, in the window's own help window (F1); false when
  // there is none to show.
  bool ShowHelpWindow(const QUrl& page = QUrl());
  HelpWindow* Help() const { return helpWindow_.data(); }

  CMelvanView* View() const { return view_; }
  ResultPanel* Results() const { return results_; }
  QAction* Action(int id) const;
  QMenu* MenuOf(int index) const;  // 0 File, 1 Execution, 2 Program Option, 3 Help
  QToolBar* MainToolbar() const { return mainToolbar_; }
  QToolBar* SelectorToolbar() const { return selectorToolbar_; }
  QComboBox* Selector(int id) const;
  QStatusBar* StatusBar() const { return statusBar_; }
  QLabel* MessagePane() const { return messagePane_; }
  QLabel* ConnectionPane() const { return connectionPane_; }
  // Between the message pane and the connection pane: what runs, or how the last command ended.
  QLabel* ActivityPane() const { return activityPane_; }
  // Beside it while Download or Read Buffer transfers: asks them to stop at their next block.
  QToolButton* AbortButton() const { return abortButton_; }
  // What pane 0 shows now: a hover prompt when there is one, else the pane's own text.
  QString MessagePaneText() const;
  // The scroll area that holds the form and the results: it scrolls only when the window is
  // made smaller than they can be.
  QWidget* Workspace() const;

 signals:
  // A handler ran to its end.
  void commandFinished(int id);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool CreateSelectorToolbar();
  bool CreateStatusBar();
  bool CreateMainToolbar();
  void CreateMenus();
  QComboBox* CreateSelector(int id, int width, int listHeight);
  void RefreshCommand(int id, QAction* action);
  CommandState DefaultState(int id) const;
  void RefreshMenu(QMenu* menu);
  void BeginBusy(int id);
  void EndBusy();
  void ShowBusyLine();
  void SetActivityPane(const QString& text);
  void Abort();
  void ShowRunningVerdict();
  // After a command: its result stands, or none does.
  void SettleVerdict();
  void SetArrangement(bool besideForm);
  void FocusFirstControl();

  bool created_ = false;
  Console* console_ = nullptr;
  int running_ = 0;
  CMelvanView* view_ = nullptr;
  ResultPanel* results_ = nullptr;
  QLabel* activityPane_ = nullptr;
  QToolButton* abortButton_ = nullptr;
  // The busy look, and what the activity pane says meanwhile.
  bool busyLook_ = false;
  BusyLine busyLine_;
  std::string commandCaption_;
  std::optional<Operation> transfer_;
  TransferTimer transferTimer_;
  QTimer* busyClock_ = nullptr;
  QPointer<QWidget> focusBeforeBusy_;
  QString resultLine_;
  // What the verdict settles on once the running command has ended.
  QTimer* verdictClock_ = nullptr;
  std::chrono::steady_clock::time_point commandStart_{};
  int commandId_ = 0;
  bool resultShown_ = false;
  bool connectedAtStart_ = false;
  bool lockedAtStart_ = false;
  bool settingsLocked_ = false;
  SocketMask emptySockets_;
  std::function<bool()> closeGuard_;
  bool firstShown_ = false;
  bool fitPending_ = false;
  WorkspaceArea* workspaceArea_ = nullptr;
  QBoxLayout* workspaceLayout_ = nullptr;
  QPointer<HelpWindow> helpWindow_;
  QStatusBar* statusBar_ = nullptr;
  QLabel* messagePane_ = nullptr;
  QLabel* connectionPane_ = nullptr;
  QToolBar* mainToolbar_ = nullptr;
  QToolBar* selectorToolbar_ = nullptr;
  QMenu* menus_[4] = {};
  std::map<int, QAction*> actions_;
  std::map<int, QComboBox*> selectors_;
  std::map<int, Handler> handlers_;
  std::map<int, UpdateHandler> updates_;
  HelpAccess help_;
};

// The About box.
void OnAppAbout(QWidget* parent);

}  // namespace ordevan::ui
