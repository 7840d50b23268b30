#include "console/ui/CMainFrame.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "catalogue/Catalogue.h"
#include "console/Console.h"
#include "console/ui/CommandTable.h"
#include "console/ui/HelpLinks.h"
#include "console/ui/SelectorComboBox.h"
#include "console/ui/ToolbarImages.h"
#include "console/ui/WorkplaceProfile.h"

namespace ordevan::ui {
namespace {

QString CommandObjectName(int id) { return QStringLiteral("command_%1").arg(id); }

}  // namespace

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

  CreateMenus();
  created_ = CreateMainToolbar() && CreateSelectorToolbar() && CreateStatusBar();

  view_ = new CMelvanView(this);
  setCentralWidget(view_);
  connect(view_, &CMelvanView::controlActivated, this, &CMainFrame::Dispatch);

  // What the frame itself answers; the console's commands are connected by the application.
  SetHandler(command_id::kAppExit, [this] {
    // After the handler: a close asked for from inside one would be refused as busy.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  SetHandler(command_id::kAppAbout, [this] { OnAppAbout(this); });
  help_ = DesktopHelpAccess();
  // Without network or browser the local manual opens instead; when nothing can show a page,
  // the status bar says so rather than nothing happening.
  const auto help = [this](HelpShown (*item)(const HelpAccess&)) {
    return [this, item] {
      if (item(help_) == HelpShown::kNothing) {
        statusBar_->showMessage(QStringLiteral("Neither the web page nor the manual that came "
                                               "with the program could be opened."),
                                10000);
      }
    };
  };
  SetHandler(command_id::kHelpManual, help(OnHelpManual));
  SetHandler(command_id::kHelpWebSite, help(OnHelpWebSite));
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
      if (c.menu == order[i]) menu->addAction(actions_.at(c.id));
    }
  }
  for (const CommandItem& c : CommandTable()) {
    if (!*c.key) continue;
    QAction* action = actions_.at(c.id);
    const QString text = action->text();
    if (text.contains(QLatin1Char('\t'))) {
      action->setShortcut(QKeySequence(QString::fromLatin1(c.key)));
    } else {
      // The menu text shows no key for this one; bind it beside the item.
      auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(c.key)), this);
      shortcut->setObjectName(QStringLiteral("shortcut_%1").arg(c.id));
      connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
  }
  // Keys of our own for the commands an operator reaches for most that have none: F1 for the
  // manual, and keys that are no key of the table, no menu's mnemonic and no editing key of an
  // address box (Ctrl+D, Ctrl+E, Ctrl+K and Ctrl+U edit text there). Like Ctrl+O they are bound
  // beside their items, so the menus read as they always have.
  const struct {
    int id;
    QKeySequence key;
  } added[] = {{command_id::kUsbConnect, QKeySequence(Qt::Key_F2)},
               {command_id::kUsbDisconnect, QKeySequence(Qt::SHIFT | Qt::Key_F2)},
               {command_id::kSelectDevice, QKeySequence(Qt::Key_F3)},
               {command_id::kHelpManual, QKeySequence(QKeySequence::HelpContents)}};
  for (const auto& a : added) {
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

// Makes one drop-down and enters it in selectors_, which is what greys it during a command and
// under a settings lock. The toolbar must exist already, as it is the parent.
QComboBox* CMainFrame::CreateSelector(int id, int width, int listHeight) {
  auto* combo = new SelectorComboBox(selectorToolbar_);
  combo->setObjectName(QStringLiteral("combo_%1").arg(id));
  combo->setEditable(false);
  combo->setFixedWidth(width);
  combo->setProperty("listHeight", listHeight);
  // A scrolling list of the given height instead of a list over the whole screen.
  combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  // The list height is given in pixels but Qt wants rows: with a font 16 pixels high a row counts
  // as 20, so a height of 200 would show 10 items. The lower bounds keep the divisor and the count
  // at 1 or more.
  const int row = std::max(1, combo->fontMetrics().height() + 4);
  combo->setMaxVisibleItems(std::max(1, listHeight / row));
  combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // activated comes from the operator's choice, not from setCurrentIndex, so code can set a
  // selector without running its command. It also comes when the same item is picked again.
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
  // Adding the first item to an empty combo box selects it, so the selection is cleared after the
  // filling: no voltage looks chosen before one has been set.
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

// An update handler takes the place of DefaultState for its command. Its answer still loses to the
// busy look and to the settings lock, which RefreshCommand applies afterwards.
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
  handler();
  --running_;
  RefreshCommandStates();
  emit commandFinished(id);
}

// An idle of 0 in the form counts as busy too, which covers work going on without a dispatched
// command.
bool CMainFrame::Busy() const {
  return running_ > 0 || (console_ && console_->Form().idle == 0);
}

CommandState CMainFrame::DefaultState(int id) const {
  const FormState* form = console_ ? &console_->Form() : nullptr;
  if (id == command_id::kFileOpen || id == command_id::kAppExit) return {!form || form->idle != 0, {}};
  if (NeedsConnection(id)) return {form && form->connected != 0, {}};
  // The voltage buttons label their selectors and do nothing.
  if (id == command_id::kVddLabel || id == command_id::kVppLabel) return {false, {}};
  return {true, {}};
}

void CMainFrame::RefreshCommand(int id, QAction* action) {
  const auto update = updates_.find(id);
  const CommandState state = update != updates_.end() ? update->second() : DefaultState(id);
  action->setEnabled(state.enabled);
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

void CMainFrame::FitToForm() {
  view_->setFixedSize(view_->FormSize());
  // Never narrower than a toolbar laid out whole: on a screen that is small in logical pixels
  // (a high scale factor) the window would otherwise be squeezed to the form's width and push
  // the last selector into the bar's overflow.
  int width = view_->FormSize().width();
  for (const QToolBar* bar : {mainToolbar_, selectorToolbar_}) {
    width = std::max(width, bar->sizeHint().width());
  }
  setMinimumWidth(width);
  adjustSize();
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

// showMessage covers the message pane for a time, so the temporary text wins while there is one;
// this gives what the operator reads.
QString CMainFrame::MessagePaneText() const {
  const QString prompt = statusBar_->currentMessage();
  return prompt.isEmpty() ? messagePane_->text() : prompt;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Closing while an operation runs is silently refused.
  if (Busy()) {
    event->ignore();
    return;
  }
  workplace::KeepMainWindowGeometry(saveGeometry());
  event->accept();
}

}  // namespace ordevan::ui
