#include "window/CMainFrame.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "catalogue/Catalogue.h"
#include "console/Console.h"
#include "window/CommandTable.h"
#include "window/HelpLinks.h"
#include "window/HelpWindow.h"
#include "window/ResultPanel.h"
#include "window/SelectorComboBox.h"
#include "window/ToolbarImages.h"
#include "window/WorkplaceProfile.h"

namespace ordevan::ui {
namespace {

QString CommandObjectName(int id) { return QStringLiteral("command_%1").arg(id); }

// The commands that never talk to the unit, and so never look busy.
bool FrameOnly(int id) {
  return id == command_id::kAppExit || id == command_id::kAppAbout ||
         id == command_id::kHelpManual || id == command_id::kHelpWebSite ||
         id == command_id::kHelpContents;
}

// The transfers long enough to show their time: the whole buffer or a whole image.
bool LongTransfer(Operation operation) {
  return operation == Operation::kDownload || operation == Operation::kReadBuffer ||
         operation == Operation::kFirmwareUpgrade || operation == Operation::kFpgaCode;
}

// Only these stop between blocks without harm: a Download with its stop block, a Read Buffer
// before its next page.
bool Interruptible(Operation operation) {
  return operation == Operation::kDownload || operation == Operation::kReadBuffer;
}

// The running command as the activity pane names it.
std::string CaptionOf(int id) {
  if (const CommandItem* c = FindCommand(id); c && c->text) {
    std::string text = c->text;
    text = text.substr(0, text.find('\t'));
    std::erase(text, '&');
    return text;
  }
  switch (id) {
    case command_id::kSelectDevice: return "Select Device";
    case command_id::kDeviceSelector:
    case command_id::kVddSelector:
    case command_id::kVppSelector: return "Settings";
    case command_id::kOpenJob: return "Open Job";
    case command_id::kLeaveProduction: return "Leave Production Mode";
    case command_id::kRunCycle: return "Cycle";
    case ctl::kClearCount: return "Clear Count";
    case ctl::kPasswordChange: return "Password Change";
    case ctl::kKeyLock: return "Key Lock";
    case ctl::kStartAddress:
    case ctl::kEndAddress: return "File Checksum";
    default: break;
  }
  for (int option : kOptionCheckIds) {
    if (option == id) return "Settings";
  }
  return "An operation";
}

// The status bar's line about the running or the last command: shown whole where there is room,
// cut short with an ellipsis where there is not, so that a long line never widens the window
// past the screen or pushes Abort off it.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override {
    return {fontMetrics().averageCharWidth() * 12, QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin() + 2, margin(), -margin() - 2, -margin());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, int(Qt::AlignLeft | Qt::AlignVCenter),
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
  }
};

}  // namespace

// Holds the form and the results. Its size is theirs; it scrolls only when the window is made
// smaller than they can go (a window manager that ignores the window's minimum size), so that
// nothing ever overlaps.
class WorkspaceArea final : public QScrollArea {
 public:
  explicit WorkspaceArea(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("workspace"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
  }

  QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override {
    return widget() ? widget()->minimumSizeHint().boundedTo(limit_) : QSize();
  }
  // The window's minimum size may not pass the screen.
  void SetLimit(QSize limit) {
    if (limit == limit_) return;
    limit_ = limit;
    updateGeometry();
  }

 private:
  QSize limit_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("main_frame"));
  setWindowIcon(ApplicationIcon());

  // Every command exists before any bar shows it.
  for (const CommandItem& c : CommandTable()) {
    auto* action = new QAction(this);
    action->setObjectName(CommandObjectName(c.id));
    action->setData(c.id);
    action->setText(QString::fromLatin1(c.text ? c.text : kWebSiteMenuText));
    if (*c.prompt) action->setStatusTip(QString::fromLatin1(c.prompt));
    if (*c.tooltip) action->setToolTip(QString::fromLatin1(c.tooltip));
    action->setIcon(CommandIcon(c.id));
    action->setIconVisibleInMenu(false);
    if (c.menu == Menu::ProgramOption) action->setCheckable(true);
    const int id = c.id;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    actions_[c.id] = action;
  }
  // The selector toolbar's buttons.
  struct SelectorButton {
    int id;
    const char* word;
    const char* prompt;
    const char* tooltip;
  };
  for (const SelectorButton& b : {SelectorButton{command_id::kSelectDevice, "Device", "Select Device",
                                                 "Select devices"},
                                  SelectorButton{command_id::kVddLabel, "VDD", "", ""},
                                  SelectorButton{command_id::kVppLabel, "VPP", "", ""}}) {
    auto* action = new QAction(QString::fromLatin1(b.word), this);
    action->setObjectName(CommandObjectName(b.id));
    action->setData(b.id);
    action->setIcon(WordIcon(action->text()));
    if (*b.prompt) action->setStatusTip(QString::fromLatin1(b.prompt));
    if (*b.tooltip) action->setToolTip(QString::fromLatin1(b.tooltip));
    const int id = b.id;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    actions_[b.id] = action;
  }

  // Production mode's own items of the File menu.
  for (const auto& [id, text, prompt] :
       {std::tuple{command_id::kOpenJob, "Open &Job...",
                   "Open a production job: its settings are applied and locked"},
        std::tuple{command_id::kLeaveProduction, "&Leave Production Mode...",
                   "Leave production mode (asks for the unit's password)"}}) {
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(CommandObjectName(id));
    action->setData(id);
    action->setStatusTip(QString::fromLatin1(prompt));
    const int command = id;
    connect(action, &QAction::triggered, this, [this, command] { Dispatch(command); });
    actions_[id] = action;
  }

  // The manual inside the program (F1); beside the items, not in the Help menu.
  {
    auto* action = new QAction(QStringLiteral("Manual"), this);
    action->setObjectName(CommandObjectName(command_id::kHelpContents));
    action->setData(command_id::kHelpContents);
    action->setStatusTip(QStringLiteral("Show the manual that came with the program"));
    connect(action, &QAction::triggered, this, [this] { Dispatch(command_id::kHelpContents); });
    actions_[command_id::kHelpContents] = action;
  }
  // The checksum items' keys are crossed against their texts: the status bar says which
  // checksum each item reads and which key reaches it.
  actions_.at(command_id::kDeviceChecksum)
      ->setStatusTip(QStringLiteral("Device Checksum: reads the checksum of the devices in the "
                                    "sockets; its key is F10 (F9 reads the buffer's)"));
  actions_.at(command_id::kBufferChecksum)
      ->setStatusTip(QStringLiteral("Buffer Checksum: reads the checksum of the unit's buffer "
                                    "memory; its key is F9 (F10 reads the devices')"));

  CreateMenus();
  created_ = CreateMainToolbar() && CreateSelectorToolbar() && CreateStatusBar();

  // The form, and under it (or beside it) the verdict of the last operation.
  workspaceArea_ = new WorkspaceArea(this);
  auto* central = new QWidget(workspaceArea_);
  central->setObjectName(QStringLiteral("central"));
  workspaceLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, central);
  workspaceLayout_->setContentsMargins(0, 0, 0, 0);
  workspaceLayout_->setSpacing(0);
  view_ = new CMelvanView(central);
  results_ = new ResultPanel(central);
  workspaceLayout_->addWidget(view_, 0, Qt::AlignLeft | Qt::AlignTop);
  workspaceLayout_->addWidget(results_, 1);
  workspaceArea_->setWidget(central);
  setCentralWidget(workspaceArea_);
  connect(view_, &CMelvanView::controlActivated, this, &CMainFrame::Dispatch);
  connect(results_, &ResultPanel::detailsToggled, this, [this](bool shown) {
    view_->setVisible(shown || !settingsLocked_);
    if (running_ > 0) {
      fitPending_ = true;
    } else {
      FitToForm();
    }
  });

  busyClock_ = new QTimer(this);
  busyClock_->setInterval(500);
  connect(busyClock_, &QTimer::timeout, this, &CMainFrame::ShowBusyLine);
  verdictClock_ = new QTimer(this);
  verdictClock_->setInterval(500);
  connect(verdictClock_, &QTimer::timeout, this, &CMainFrame::ShowRunningVerdict);

  // What the frame itself answers; the console's commands are connected by the application.
  SetHandler(command_id::kAppExit, [this] {
    // After the handler: a close asked for from inside one would be refused as busy.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  SetHandler(command_id::kAppAbout, [this] { OnAppAbout(this); });
  help_ = DesktopHelpAccess();
  // Without network or browser the local manual opens instead, in the window's own help
  // window; when nothing can show a page, the status bar says so rather than nothing happening.
  const auto help = [this](HelpShown (*item)(const HelpAccess&)) {
    return [this, item] {
      HelpAccess access = help_;
      access.open = [this, desktop = help_.open](const QUrl& url) {
        if (url.isLocalFile()) return ShowHelpWindow(url);
        return desktop && desktop(url);
      };
      if (item(access) == HelpShown::kNothing) {
        statusBar_->showMessage(QStringLiteral("Neither the web page nor the manual that came "
                                               "with the program could be opened."),
                                10000);
      }
    };
  };
  SetHandler(command_id::kHelpManual, help(OnHelpManual));
  SetHandler(command_id::kHelpWebSite, help(OnHelpWebSite));
  SetHandler(command_id::kHelpContents, [this] {
    if (!ShowHelpWindow()) {
      statusBar_->showMessage(QStringLiteral("The manual that came with the program was not "
                                             "found beside it."),
                              10000);
    }
  });
  RefreshCommandStates();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateMenus() {
  const Menu order[4] = {Menu::File, Menu::Execution, Menu::ProgramOption, Menu::Help};
  for (int i = 0; i < 4; ++i) {
    QMenu* menu = menuBar()->addMenu(QString::fromLatin1(MenuTitle(order[i])));
    menu->setObjectName(QStringLiteral("menu_%1").arg(i));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { RefreshMenu(menu); });
    menus_[i] = menu;
    for (const CommandItem& c : CommandTable()) {
      if (c.menu != order[i]) continue;
      // Production mode's items go before Exit.
      if (c.id == command_id::kAppExit) {
        menu->addAction(actions_.at(command_id::kOpenJob));
        menu->addAction(actions_.at(command_id::kLeaveProduction));
      }
      menu->addAction(actions_.at(c.id));
    }
  }
  // Each item's key: where its text names one (F4 to F12, F9 and F10 crossed) the menu shows
  // the text's; Ctrl+O the menu shows beside its text.
  for (const CommandItem& c : CommandTable()) {
    if (*c.key) actions_.at(c.id)->setShortcut(QKeySequence(QString::fromLatin1(c.key)));
  }
  // Keys of our own for the commands an operator reaches for most that have none: keys that are
  // no key of the table, no menu's Alt letter and no editing key of an address box (Ctrl+D,
  // Ctrl+E, Ctrl+K and Ctrl+U edit text there). USB Connect and USB Disconnect show theirs in
  // the File menu; Select Device (a toolbar button) and the manual (F1) are bound beside.
  actions_.at(command_id::kUsbConnect)->setShortcut(QKeySequence(Qt::Key_F2));
  actions_.at(command_id::kUsbDisconnect)->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
  const struct {
    int id;
    QKeySequence key;
  } beside[] = {{command_id::kSelectDevice, QKeySequence(Qt::Key_F3)},
                {command_id::kHelpContents, QKeySequence(QKeySequence::HelpContents)}};
  for (const auto& a : beside) {
    auto* shortcut = new QShortcut(a.key, this);
    shortcut->setObjectName(QStringLiteral("shortcut_%1").arg(a.id));
    connect(shortcut, &QShortcut::activated, actions_.at(a.id), &QAction::trigger);
  }
}

bool CMainFrame::CreateMainToolbar() {
  mainToolbar_ = new QToolBar(QStringLiteral("Main"), this);
  mainToolbar_->setObjectName(QStringLiteral("toolbar_128"));
  mainToolbar_->setIconSize(kMainButtonImage);
  mainToolbar_->setMovable(true);  // the gripper
  for (int id : MainToolbarLayout()) {
    if (id == 0) {
      mainToolbar_->addSeparator();
    } else {
      mainToolbar_->addAction(actions_.at(id));
    }
  }
  addToolBar(Qt::TopToolBarArea, mainToolbar_);
  return true;
}

QComboBox* CMainFrame::CreateSelector(int id, int width, int listHeight) {
  auto* combo = new SelectorComboBox(selectorToolbar_);
  combo->setObjectName(QStringLiteral("combo_%1").arg(id));
  combo->setEditable(false);
  combo->setFixedWidth(width);
  combo->setProperty("listHeight", listHeight);
  // A scrolling list of the given height instead of a list over the whole screen.
  combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  const int row = std::max(1, combo->fontMetrics().height() + 4);
  combo->setMaxVisibleItems(std::max(1, listHeight / row));
  combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(combo, &QComboBox::activated, this, [this, id] { Dispatch(id); });
  selectors_[id] = combo;
  return combo;
}

bool CMainFrame::CreateSelectorToolbar() {
  addToolBarBreak(Qt::TopToolBarArea);
  selectorToolbar_ = new QToolBar(QStringLiteral("Selectors"), this);
  selectorToolbar_->setObjectName(QStringLiteral("toolbar_134"));
  selectorToolbar_->setIconSize(kSelectorButtonImage);
  selectorToolbar_->setMovable(true);

  selectorToolbar_->addAction(actions_.at(command_id::kSelectDevice));
  selectorToolbar_->addWidget(
      CreateSelector(command_id::kDeviceSelector, kDeviceSelectorWidth, kDeviceSelectorListHeight));
  selectorToolbar_->addAction(actions_.at(command_id::kVddLabel));
  QComboBox* vdd =
      CreateSelector(command_id::kVddSelector, kVoltageSelectorWidth, kVoltageSelectorListHeight);
  selectorToolbar_->addWidget(vdd);
  selectorToolbar_->addAction(actions_.at(command_id::kVppLabel));
  QComboBox* vpp =
      CreateSelector(command_id::kVppSelector, kVoltageSelectorWidth, kVoltageSelectorListHeight);
  selectorToolbar_->addWidget(vpp);

  for (std::string_view v : VddList()) vdd->addItem(QString::fromLatin1(v.data(), qsizetype(v.size())));
  for (const std::string& v : VppList()) vpp->addItem(QString::fromStdString(v));
  for (QComboBox* combo : {Selector(command_id::kDeviceSelector), vdd, vpp}) combo->setCurrentIndex(-1);

  addToolBar(Qt::TopToolBarArea, selectorToolbar_);
  return true;
}

bool CMainFrame::CreateStatusBar() {
  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("status_bar"));
  messagePane_ = new QLabel(QString::fromLatin1("Ready"), statusBar_);
  messagePane_->setObjectName(QStringLiteral("pane_0"));
  messagePane_->setTextFormat(Qt::PlainText);
  // A long caption must not widen the window.
  messagePane_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  messagePane_->setMinimumWidth(1);
  statusBar_->addWidget(messagePane_, 1);
  connectionPane_ = new QLabel(QString::fromLatin1(kDisconnectedPane.data(), qsizetype(kDisconnectedPane.size())), statusBar_);
  connectionPane_->setObjectName(QStringLiteral("pane_1"));
  connectionPane_->setTextFormat(Qt::PlainText);
  connectionPane_->setFixedWidth(kConnectionPaneWidth);
  connectionPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  activityPane_ = new ElidedLabel(statusBar_);
  activityPane_->setObjectName(QStringLiteral("pane_2"));
  activityPane_->setTextFormat(Qt::PlainText);
  activityPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  activityPane_->hide();
  statusBar_->addPermanentWidget(activityPane_);
  abortButton_ = new QToolButton(statusBar_);
  abortButton_->setObjectName(QStringLiteral("button_abort"));
  abortButton_->setText(QStringLiteral("Abort"));
  abortButton_->setToolTip(QStringLiteral("Stop the transfer at its next block (Esc)"));
  abortButton_->setAutoRaise(false);
  abortButton_->hide();
  connect(abortButton_, &QToolButton::clicked, this, &CMainFrame::Abort);
  statusBar_->addPermanentWidget(abortButton_);
  statusBar_->addPermanentWidget(connectionPane_);
  setStatusBar(statusBar_);
  return true;
}

void CMainFrame::SetHandler(int id, Handler handler) {
  if (handler) {
    handlers_[id] = std::move(handler);
  } else {
    handlers_.erase(id);
  }
}

bool CMainFrame::HasHandler(int id) const { return handlers_.count(id) != 0; }

void CMainFrame::SetUpdateHandler(int id, UpdateHandler update) {
  if (update) {
    updates_[id] = std::move(update);
  } else {
    updates_.erase(id);
  }
}

void CMainFrame::Dispatch(int id) {
  if (running_ > 0) return;
  const auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  const Handler handler = it->second;  // a handler may replace itself
  ++running_;
  const bool busy = !FrameOnly(id);
  if (busy) BeginBusy(id);
  handler();
  if (busy) EndBusy();
  --running_;
  if (std::exchange(fitPending_, false)) FitToForm();
  RefreshCommandStates();
  emit commandFinished(id);
}

void CMainFrame::BeginBusy(int id) {
  // A stop asked for after the last transfer ended must not stop the next one.
  if (console_) console_->StopRequest().store(false, std::memory_order_relaxed);
  busyLook_ = true;
  commandCaption_ = CaptionOf(id);
  busyLine_ = BusyLine{commandCaption_};
  transfer_.reset();
  resultLine_.clear();
  focusBeforeBusy_ = QApplication::focusWidget();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  view_->setEnabled(false);
  for (const auto& [selectorId, combo] : selectors_) combo->setEnabled(false);
  RefreshCommandStates();
  ShowBusyLine();
  // Whatever the last result was, it no longer stands once the next command has begun.
  commandStart_ = std::chrono::steady_clock::now();
  commandId_ = id;
  resultShown_ = false;
  connectedAtStart_ = console_ && console_->Unit().connected != 0;
  lockedAtStart_ = settingsLocked_;
  view_->ShowSocketMarks({});
  ShowRunningVerdict();
  verdictClock_->start();
}

void CMainFrame::ShowRunningVerdict() {
  if (!busyLook_ || resultShown_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - commandStart_);
  results_->ShowRunning(QString::fromStdString(commandCaption_), elapsed);
}

void CMainFrame::SettleVerdict() {
  const bool connected = console_ && console_->Unit().connected != 0;
  if (connectedAtStart_ && !connected) {
    ShowUnitGone(commandId_ == command_id::kUsbDisconnect ? UnitGone::kDisconnected
                                                           : UnitGone::kLost);
  } else if (resultShown_) {
    return;
  } else if (settingsLocked_ && !lockedAtStart_) {
    results_->ShowNoResult(QStringLiteral("No cycle has run since the job was opened"));
  } else {
    results_->ShowNoResult(resultLine_);
  }
}

void CMainFrame::ShowUnitGone(UnitGone why) {
  QString text;
  switch (why) {
    case UnitGone::kDisconnected:
      text = QStringLiteral("The unit was disconnected; USB Connect (F2) connects it again");
      break;
    case UnitGone::kHungUp:
      text = QStringLiteral("The line to the unit hung up: check the cable and the unit's "
                            "power, then USB Connect (F2)");
      break;
    case UnitGone::kLost:
      text = QStringLiteral("No unit is connected; USB Connect (F2) looks for it");
      break;
  }
  results_->ShowUnitGone(text);
}

void CMainFrame::EndBusy() {
  busyLook_ = false;
  transfer_.reset();
  busyClock_->stop();
  verdictClock_->stop();
  abortButton_->hide();
  QApplication::restoreOverrideCursor();
  view_->setEnabled(true);
  for (const auto& [selectorId, combo] : selectors_) combo->setEnabled(!settingsLocked_);
  if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled() && focusBeforeBusy_->isVisible() &&
      focusBeforeBusy_->window() == this) {
    focusBeforeBusy_->setFocus();
  }
  SetActivityPane(resultLine_);
  SettleVerdict();
}

void CMainFrame::ShowBusyProgress(const ProgressEvent& event) {
  if (!busyLook_ || !LongTransfer(event.operation)) return;
  const auto now = TransferTimer::Clock::now();
  switch (event.phase) {
    case ProgressPhase::kBegin:
      transfer_ = event.operation;
      transferTimer_.Begin(now);
      busyLine_.operation = OperationTitle(event.operation);
      busyLine_.interruptible = Interruptible(event.operation);
      busyClock_->start();
      break;
    case ProgressPhase::kUpdate:
      if (transfer_ != event.operation) return;
      transferTimer_.Update(event.done, event.total, event.percent, now);
      break;
    case ProgressPhase::kEnd:
      if (transfer_ != event.operation) return;
      transfer_.reset();
      busyClock_->stop();
      busyLine_.operation = commandCaption_;
      busyLine_.interruptible = false;
      busyLine_.stopping = false;
      break;
  }
  ShowBusyLine();
}

void CMainFrame::ShowBusyLine() {
  if (!busyLook_) return;
  if (transfer_) {
    const auto now = TransferTimer::Clock::now();
    busyLine_.elapsed = transferTimer_.Elapsed(now);
    busyLine_.remaining = transferTimer_.Remaining(now);
  } else {
    busyLine_.elapsed.reset();
    busyLine_.remaining.reset();
  }
  SetActivityPane(QString::fromStdString(BusyLineText(busyLine_)));
  abortButton_->setVisible(busyLine_.interruptible);
  abortButton_->setEnabled(busyLine_.interruptible && !busyLine_.stopping);
}

void CMainFrame::Abort() {
  if (!busyLook_ || !busyLine_.interruptible || !console_) return;
  // Read between blocks and pages; the transfer ends with its own failure lines.
  console_->StopRequest().store(true, std::memory_order_release);
  busyLine_.stopping = true;
  ShowBusyLine();
}

void CMainFrame::ShowOperationResult(Operation operation, HandlerStatus status,
                                     std::optional<SocketMask> failureMask) {
  const ResultPresentation result = PresentOutcome(operation, status, failureMask, emptySockets_);
  if (HasSocketResults(operation) && result.verdict != VerdictKind::kNotRun) {
    view_->ShowSocketMarks(result.marks);
    results_->ShowResult(operation, result);
    resultShown_ = true;
    // After the operation's own lines: a saved log tells what the screen told.
    if (result.verdict == VerdictKind::kFail && console_) {
      console_->AppendLog(FailedSocketsLogLine(result.failed));
    }
  }
  ShowActivity(QString::fromStdString(result.statusLine));
}

void CMainFrame::ClearSocketResults() {
  view_->ShowSocketMarks({});
  resultShown_ = false;
  // While a command runs the verdict keeps naming it.
  if (busyLook_) return;
  results_->Clear();
}

void CMainFrame::ShowActivity(const QString& text) {
  // While a command runs the pane names it; its own words show once it has ended.
  if (busyLook_) {
    resultLine_ = text;
    return;
  }
  SetActivityPane(text);
}

void CMainFrame::RefuseCycleKey() {
  if (busyLook_) {
    busyLine_.cycleKeyRefused = true;
    ShowBusyLine();
    return;
  }
  SetActivityPane(QStringLiteral("An operation runs: the cycle key was refused, nothing is queued"));
}

void CMainFrame::SetActivityPane(const QString& text) {
  activityPane_->setText(text);
  activityPane_->setToolTip(text);
  activityPane_->setVisible(!text.isEmpty());
}

void CMainFrame::SetSettingsLocked(bool locked) {
  const bool changed = locked != settingsLocked_;
  settingsLocked_ = locked;
  if (!busyLook_) {
    for (const auto& [selectorId, combo] : selectors_) combo->setEnabled(!locked);
  }
  RefreshCommandStates();
  if (!changed) return;
  results_->SetProduction(locked);
  view_->setVisible(!locked || results_->DetailsButton()->isChecked());
  if (!busyLook_) results_->Clear();
  // Inside a command the window takes its new size once the command has shown everything
  // (the yield panel comes after the lock).
  if (running_ > 0) {
    fitPending_ = true;
  } else {
    FitToForm();
  }
}

void CMainFrame::SetEmptySockets(SocketMask sockets) {
  emptySockets_ = sockets;
  results_->SetEmptySockets(sockets);
}

void CMainFrame::ShowDocumentTitle(const QString& name) {
  setWindowTitle(QStringLiteral("%1 - %2").arg(name, QString::fromLatin1(kAppTitle)));
}

bool CMainFrame::Busy() const {
  return running_ > 0 || (console_ && console_->Unit().idle == 0);
}

CommandState CMainFrame::DefaultState(int id) const {
  const UnitState* state = console_ ? &console_->Unit() : nullptr;
  const bool idle = !state || state->idle != 0;
  if (id == command_id::kFileOpen) return {idle && !settingsLocked_, {}};
  if (id == command_id::kAppExit) return {idle, {}};
  if (id == command_id::kSelectDevice) return {!settingsLocked_, {}};
  if (id == command_id::kOpenJob) return {idle && !settingsLocked_, {}};
  if (id == command_id::kLeaveProduction) return {settingsLocked_, {}};
  if (NeedsConnection(id)) return {state && state->connected != 0, {}};
  // The voltage buttons label their selectors and do nothing.
  if (id == command_id::kVddLabel || id == command_id::kVppLabel) return {false, {}};
  return {true, {}};
}

void CMainFrame::RefreshCommand(int id, QAction* action) {
  const auto update = updates_.find(id);
  const CommandState state = update != updates_.end() ? update->second() : DefaultState(id);
  const CommandItem* c = FindCommand(id);
  const bool locked = settingsLocked_ && c && c->menu == Menu::ProgramOption;
  action->setEnabled(state.enabled && !busyLook_ && !locked);
  if (state.checked && action->isCheckable()) action->setChecked(*state.checked);
}

void CMainFrame::RefreshMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    RefreshCommand(action->data().toInt(), action);
  }
}

void CMainFrame::RefreshCommandStates() {
  for (const auto& [id, action] : actions_) {
    const CommandItem* c = FindCommand(id);
    // The Program Option items are reached only through their menu, which updates them.
    if (c && c->menu == Menu::ProgramOption) continue;
    RefreshCommand(id, action);
  }
}

void CMainFrame::SetArrangement(bool besideForm) {
  workspaceLayout_->setDirection(besideForm ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Under the form the verdict is as wide as the form; beside it, as wide as it needs.
  const bool production = results_->Production();
  if (!besideForm && !production) {
    results_->setFixedWidth(view_->FormSize().width());
  } else {
    results_->setMinimumWidth(0);
    results_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  // The tiles take what room there is; outside production mode the panel keeps to its corner.
  workspaceLayout_->setAlignment(results_, production ? Qt::Alignment()
                                                      : (Qt::AlignLeft | Qt::AlignTop));
  results_->SetArrangement(besideForm ? ResultPanel::Arrangement::kColumn
                                      : ResultPanel::Arrangement::kRow);
  // Before the window has shown, nothing else tells the workspace that the panel's size changed.
  results_->updateGeometry();
  workspaceLayout_->invalidate();
  centralWidget()->updateGeometry();
  if (layout()) layout()->invalidate();
}

void CMainFrame::FitWhenIdle() {
  if (running_ > 0) {
    fitPending_ = true;
  } else {
    FitToForm();
  }
}

void CMainFrame::FitToForm() {
  const QScreen* shownOn = screen();
  const QRect available = shownOn ? shownOn->availableGeometry() : QRect(0, 0, 1920, 1080);
  // The window manager's frame: known once the window is shown, else about a title bar.
  QSize chrome(0, 2 * fontMetrics().height());
  if (isVisible() && frameGeometry().size() != size()) chrome = frameGeometry().size() - size();
  const QSize room = (available.size() - chrome).expandedTo(QSize(1, 1));

  // The bars around the workspace, and what is left of the screen for it.
  workspaceArea_->SetLimit(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  // In production mode the unfolded form goes beside the tiles.
  const bool production = results_->Production();
  SetArrangement(production && !view_->isHidden());
  const int around = sizeHint().height() - workspaceArea_->sizeHint().height();
  if (!production && sizeHint().height() > room.height()) SetArrangement(true);
  workspaceArea_->SetLimit(QSize(room.width(), std::max(1, room.height() - around)));
  // Never narrower than a toolbar laid out whole: on a screen that is small in logical pixels
  // (a high scale factor) the window would otherwise be squeezed to the form's width and push
  // the last selector into the bar's overflow.
  int width = 0;
  for (const QToolBar* bar : {mainToolbar_, selectorToolbar_}) {
    width = std::max(width, bar->sizeHint().width());
  }
  setMinimumWidth(std::min(width, room.width()));
  if (layout()) layout()->activate();
  const QSize wanted = sizeHint().expandedTo(minimumSizeHint()).boundedTo(room);
  resize(wanted);
  // Back inside the screen where the new size would reach past it.
  if (isVisible()) {
    QRect frame = frameGeometry();
    frame.setSize(wanted + chrome);
    if (!available.contains(frame)) {
      frame.moveRight(std::min(frame.right(), available.right()));
      frame.moveBottom(std::min(frame.bottom(), available.bottom()));
      frame.moveLeft(std::max(frame.left(), available.left()));
      frame.moveTop(std::max(frame.top(), available.top()));
      move(frame.topLeft());
    }
  }
}

std::optional<DeviceChoice> CMainFrame::CurrentDevice() const {
  if (!console_) return std::nullopt;
  const FrameState& frame = console_->Frame();
  if (frame.deviceSelection >= 0 && std::size_t(frame.deviceSelection) < frame.deviceList.size()) {
    const DeviceListEntry& selected = frame.deviceList[std::size_t(frame.deviceSelection)];
    for (int m = 0; m < ManufacturerCount(); ++m) {
      for (int c = 0; c < CoreCount(m); ++c) {
        for (int p = 0; p < ProductCount(m, c); ++p) {
          if (CatalogueEntry(m, c, p) == selected) {
            return DeviceChoice{uint16_t(m), uint16_t(c), uint16_t(p)};
          }
        }
      }
    }
  }
  // The unit's own, as GETINFO named it.
  std::string name = console_->Form().settingDevice;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return std::nullopt;
  return ChoiceByDisplayName(name);
}

bool CMainFrame::ShowHelpWindow(const QUrl& page) {
  const QUrl shown = page.isEmpty() && !help_.localManual.isEmpty()
                         ? QUrl::fromLocalFile(help_.localManual)
                         : page;
  if (shown.isEmpty()) return false;
  if (!helpWindow_) {
    helpWindow_ = new HelpWindow(this, [this](const QUrl& url) { return help_.open && help_.open(url); });
  }
  if (!helpWindow_->Open(shown)) return false;
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
  return true;
}

QWidget* CMainFrame::Workspace() const { return workspaceArea_; }

void CMainFrame::FocusFirstControl() {
  // The first control the Tab key reaches, with its focus shown: where the operator begins.
  QWidget* first = nullptr;
  for (const FormControlItem& item : FormLayout()) {
    QWidget* w = item.id ? view_->Control(item.id) : nullptr;
    if (w && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
      first = w;
      break;
    }
  }
  if (!first && results_->DetailsButton()->isVisibleTo(this)) first = results_->DetailsButton();
  if (!first) return;
  setAttribute(Qt::WA_KeyboardFocusChange);
  first->setFocus(Qt::TabFocusReason);
}

QAction* CMainFrame::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* CMainFrame::MenuOf(int index) const {
  return index >= 0 && index < 4 ? menus_[index] : nullptr;
}

QComboBox* CMainFrame::Selector(int id) const {
  const auto it = selectors_.find(id);
  return it == selectors_.end() ? nullptr : it->second;
}

QString CMainFrame::MessagePaneText() const {
  const QString prompt = statusBar_->currentMessage();
  return prompt.isEmpty() ? messagePane_->text() : prompt;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Refused while an operation runs; the status bar says why.
  if (Busy()) {
    event->ignore();
    if (busyLook_) {
      busyLine_.closeRefused = true;
      ShowBusyLine();
    } else {
      ShowActivity(QStringLiteral("An operation runs; the window stays open until it has ended"));
    }
    return;
  }
  if (closeGuard_ && !closeGuard_()) {
    event->ignore();
    return;
  }
  workplace::KeepMainWindowGeometry(saveGeometry());
  if (helpWindow_) helpWindow_->close();
  event->accept();
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (firstShown_) return;
  firstShown_ = true;
  FocusFirstControl();
}

}  // namespace ordevan::ui
