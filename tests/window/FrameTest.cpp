// The main frame: menus with their ids, texts and keys, the two toolbars, the status bar, the
// update rules, the close rule and the Help menu.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <vector>

#include "SelectorPicking.h"
#include "WindowFixture.h"
#include "catalogue/Catalogue.h"
#include "window/HelpLinks.h"
#include "window/ResultPanel.h"

namespace ordevan::ui::testing {
namespace {

// The two null pointers are treated differently: without a prompt the status tip must be empty,
// but without a tooltip nothing is checked, since Qt then makes up a tooltip from the action's
// text.
struct MenuItem {
  int id;
  const char* text;
  const char* prompt;   // nullptr: none
  const char* tooltip;  // nullptr: none
};

struct MenuExpected {
  const char* title;
  std::vector<MenuItem> items;
};

// Built once, on the first call, and shared by reference. The order of menus and items is part of
// the expectation, and the texts are compared character by character, so a wording change in the
// window has to be made here as well.
const std::vector<MenuExpected>& Menus() {
  static const std::vector<MenuExpected> menus = {
      {"&File",
       {{32963, "USB Connect", "Connect USB", "USB Connection"},
        {32964, "USB Disconnect", "Disconnect USB", "USB Disconnection"},
        {57601, "&File Open", "Open an hex filet", "Open"},
        {32980, "Open &Job...", "Open a production job: its settings are applied and locked",
         nullptr},
        {32981, "&Leave Production Mode...",
         "Leave production mode (asks for the unit's password)", nullptr},
        {57665, "E&xit", "Quit the Programmer", "Exit"}}},
      {"&Execution",
       {{32769, "Download\tF4", "Download", "Download a selected file to the buffer memory of Ordevan"},
        {32771, "Program\tF5", "Program", "Program the buffer Memory to devices"},
        {32772, "Verify\tF6", "Verify", "Compare devices wiht the buffer memory"},
        {32778, "Erase\tF7", "Erase", "Erase devices"},
        {32773, "BlankCheck\tF8", "Blank Check", "Check if devices are blank data (FF)"},
        // The keys are crossed against the texts; the status tips say which checksum is read.
        {32775, "Device Checksum\tF9",
         "Device Checksum: reads the checksum of the devices in the sockets; its key is F10 (F9 "
         "reads the buffer's)",
         "Get checksum from devices "},
        {32776, "Buffer Checksum\tF10",
         "Buffer Checksum: reads the checksum of the unit's buffer memory; its key is F9 (F10 "
         "reads the devices')",
         "Get checksum from the buffer memory"},
        {32774, "Dump\tF11", "Dump", "View the data of device or data of buffer memory on PC screen."},
        {32783, "Read Buffer\tF12", "Read Buffer",
         "Copy data in the the buffer memory to Intel hex format."}}},
      {"&Program Option",
       {{32784, "Auto Chip Erase", nullptr, nullptr},
        {32785, "Auto Verification", nullptr, nullptr},
        {32786, "Auto Blank Checking", nullptr, nullptr},
        {32787, "Auto Read Protection", nullptr, nullptr},
        {32790, "SMART Option", nullptr, nullptr}}},
      {"&Help",
       {{32916, "User's Manual", nullptr, nullptr},
        {32917, kWebSiteMenuText, nullptr, nullptr},
        {57664, "&About Ordevan...", "Display program information, version number and copyright",
         "About"}}},
  };
  return menus;
}

// The commands that need a connected unit, in the order of the Execution menu. The tests of the
// enabled state loop over this list.
const int kExecutionIds[] = {32769, 32771, 32772, 32778, 32773, 32775, 32776, 32774, 32783};

TEST_F(WindowTest, MenusHoldEveryCommandWithItsTextPromptAndTooltip) {
  const QList<QAction*> bar = Frame().menuBar()->actions();
  // The sizes are checked fatally before the loops, which index both lists with the same position.
  ASSERT_EQ(bar.size(), qsizetype(Menus().size()));
  for (std::size_t m = 0; m < Menus().size(); ++m) {
    const MenuExpected& expected = Menus()[m];
    QMenu* menu = bar[qsizetype(m)]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QString::fromLatin1(expected.title));
    const QList<QAction*> items = menu->actions();  // no separators among them
    ASSERT_EQ(items.size(), qsizetype(expected.items.size())) << expected.title;
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
      const MenuItem& e = expected.items[i];
      QAction* a = items[qsizetype(i)];
      SCOPED_TRACE(e.id);
      // The object name carries the command's number, which ties the item to its id and not just
      // to its text.
      EXPECT_EQ(a->objectName(), QStringLiteral("command_%1").arg(e.id));
      EXPECT_EQ(a->text(), QString::fromLatin1(e.text));
      EXPECT_EQ(a->statusTip(), e.prompt ? QString::fromLatin1(e.prompt) : QString());
      if (e.tooltip) {
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(e.tooltip));
      }
      EXPECT_FALSE(a->isSeparator());
    }
  }
}

// Each key with the command it runs; F9 and F10 run the checksums crossed against the texts.
TEST_F(WindowTest, EveryKeyRunsItsCommand) {
  // The ids for F9 and F10 are 32776 and 32775, the reverse of the order in which the menu texts
  // show these keys.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int id;
  } keys[] = {
      {Qt::Key_O, Qt::ControlModifier, 57601}, {Qt::Key_F4, Qt::NoModifier, 32769},
      {Qt::Key_F5, Qt::NoModifier, 32771},     {Qt::Key_F6, Qt::NoModifier, 32772},
      {Qt::Key_F7, Qt::NoModifier, 32778},     {Qt::Key_F8, Qt::NoModifier, 32773},
      {Qt::Key_F9, Qt::NoModifier, 32776},     {Qt::Key_F10, Qt::NoModifier, 32775},
      {Qt::Key_F11, Qt::NoModifier, 32774},    {Qt::Key_F12, Qt::NoModifier, 32783},
  };
  std::vector<int> ran;
  // The handlers just note their id, so no real operation starts. The id is captured by value
  // because k is gone after its turn of the loop, while ran outlives the handlers' use here.
  for (const auto& k : keys) Frame().SetHandler(k.id, [&ran, id = k.id] { ran.push_back(id); });
  Unit().connected = 1;
  // Setting the connected flag does not by itself change the actions; this call applies it, and
  // without it the Execution keys could meet disabled commands.
  Frame().RefreshCommandStates();
  // Qt runs window shortcuts for the active window, so the frame has to be active before keys are
  // sent.
  Activate();
  for (const auto& k : keys) {
    ran.clear();
    QTest::keyClick(&Frame(), k.key, k.modifiers);
    // Compares the whole list, so a key that ran a second command, or the same one twice, fails as
    // well.
    EXPECT_EQ(ran, std::vector<int>{k.id}) << QKeySequence(k.key | k.modifiers).toString().toStdString();
  }
  // The menu texts keep showing the keys the other way round.
  EXPECT_EQ(Action(32775)->text(), QStringLiteral("Device Checksum\tF9"));
  EXPECT_EQ(Action(32776)->text(), QStringLiteral("Buffer Checksum\tF10"));
}

TEST_F(WindowTest, KeysOfDisabledCommandsDoNothing) {
  int ran = 0;
  Frame().SetHandler(32776, [&ran] { ++ran; });
  Frame().SetHandler(57601, [&ran] { ++ran; });
  // The states are worked out while the flag is 0 and not refreshed after it goes back to 1.
  // Another refresh before the key presses would enable File Open again, and Ctrl+O would then run
  // its handler.
  Unit().idle = 0;  // File Open is off while an operation runs; F9 while disconnected
  Frame().RefreshCommandStates();
  Unit().idle = 1;  // the gate lets the keys through; only the command states stop them
  Activate();
  QTest::keyClick(&Frame(), Qt::Key_F9);
  QTest::keyClick(&Frame(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(ran, 0);
}

TEST_F(WindowTest, BeforeAConnectionOnlyTheExecutionCommandsAreDisabled) {
  // Gives each menu the signal it sends before opening, so update rules tied to opening have run
  // without a menu appearing on screen.
  for (QMenu* menu : Frame().menuBar()->findChildren<QMenu*>()) emit menu->aboutToShow();
  for (int id : kExecutionIds) {
    EXPECT_FALSE(Action(id)->isEnabled()) << id;
    // The toolbar button is a widget of its own, made for the action; checking it as well shows
    // that the disabled state reaches the toolbar.
    QWidget* button = Frame().MainToolbar()->widgetForAction(Action(id));
    ASSERT_NE(button, nullptr) << id;
    EXPECT_FALSE(button->isEnabled()) << id;
  }
  for (int id : {32963, 32964, 57601, 57665, 32784, 32785, 32786, 32787, 32790, 32916, 32917,
                 57664, 32918}) {
    EXPECT_TRUE(Action(id)->isEnabled()) << id;
  }
}

TEST_F(WindowTest, WhileAnOperationRunsFileOpenAndExitAreDisabled) {
  Unit().connected = 1;
  Unit().idle = 0;
  Frame().RefreshCommandStates();
  EXPECT_FALSE(Action(57601)->isEnabled());
  EXPECT_FALSE(Action(57665)->isEnabled());
  // The Execution commands follow the connection here, not the idle flag: they stay enabled during
  // an operation. A command that arrives while another runs is dropped at dispatch, which a later
  // test covers.
  for (int id : kExecutionIds) EXPECT_TRUE(Action(id)->isEnabled()) << id;
  EXPECT_TRUE(Action(32963)->isEnabled());
}

TEST_F(WindowTest, ProgramOptionItemsFollowTheirUpdateHandlerWhenTheMenuOpens) {
  // The index counts from zero, so 2 is the third menu, Program Option.
  QMenu* options = Frame().MenuOf(2);
  // The first value is enabled and the second is checked. The pair differs from the usual state in
  // both, so the checks below fail if the handler is not asked.
  Frame().SetUpdateHandler(32790, [] { return CommandState{false, true}; });
  emit options->aboutToShow();
  EXPECT_FALSE(Action(32790)->isEnabled());
  EXPECT_TRUE(Action(32790)->isChecked());
  // The core's rule: Auto Verification follows its check box.
  View().Check(ctl::kAutoVerification)->setChecked(true);
  // The item takes over the check box's state when the menu is about to open, so the signal has to
  // be sent again after the box changes.
  emit options->aboutToShow();
  EXPECT_TRUE(Action(32785)->isEnabled());
  EXPECT_TRUE(Action(32785)->isChecked());
}

TEST_F(WindowTest, ConnectedToTheSimulatedUnitTheExecutionCommandsEnable) {
  Start(true);
  // The test makes no refresh call of its own after this, so the pane and the commands must be up
  // to date by the time Dispatch returns, both here and after the disconnect.
  Frame().Dispatch(command_id::kUsbConnect);
  ASSERT_EQ(Unit().connected, 1);
  EXPECT_NE(Frame().ConnectionPane()->text(), QStringLiteral("Disconnected"));
  EXPECT_TRUE(Form().logText.find(" * Ordevan is connected *\r\n") != std::string::npos);
  for (int id : kExecutionIds) EXPECT_TRUE(Action(id)->isEnabled()) << id;
  Frame().Dispatch(command_id::kUsbDisconnect);
  EXPECT_EQ(Frame().ConnectionPane()->text(), QStringLiteral("Disconnected"));
  for (int id : kExecutionIds) EXPECT_FALSE(Action(id)->isEnabled()) << id;
}

TEST_F(WindowTest, MainToolbarHoldsItsButtonsInOrder) {
  // A 0 stands for a separator; the other numbers are command ids.
  const int expected[] = {32963, 32964, 0,     57601, 57665, 0,     32769, 0,
                          32771, 32772, 32778, 32773, 32775, 32776, 32774, 32783};
  const QList<QAction*> actions = Frame().MainToolbar()->actions();
  ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    QAction* a = actions[qsizetype(i)];
    if (expected[i] == 0) {
      EXPECT_TRUE(a->isSeparator()) << i;
    } else {
      EXPECT_EQ(a->objectName(), QStringLiteral("command_%1").arg(expected[i])) << i;
      EXPECT_FALSE(a->icon().isNull()) << expected[i];
    }
  }
}

TEST_F(WindowTest, SelectorToolbarHoldsTheSelectorsAndTheirLabels) {
  QToolBar* bar = Frame().SelectorToolbar();
  const QList<QAction*> actions = bar->actions();
  // Labels and selectors alternate: actions 0, 2 and 4 are the labels, and 1, 3 and 5 hold the
  // combo boxes.
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions[0]->objectName(), QStringLiteral("command_32918"));
  EXPECT_EQ(actions[0]->statusTip(), QStringLiteral("Select Device"));
  EXPECT_EQ(actions[0]->toolTip(), QStringLiteral("Select devices"));
  EXPECT_EQ(actions[2]->objectName(), QStringLiteral("command_32842"));
  EXPECT_EQ(actions[4]->objectName(), QStringLiteral("command_32844"));
  EXPECT_FALSE(actions[2]->isEnabled());
  EXPECT_FALSE(actions[4]->isEnabled());
  const struct {
    int position, id, width, listHeight;
  } selectors[] = {{1, 1446, 310, 120}, {3, 1448, 100, 100}, {5, 1449, 100, 100}};
  for (const auto& s : selectors) {
    SCOPED_TRACE(s.id);
    auto* combo = qobject_cast<QComboBox*>(bar->widgetForAction(actions[s.position]));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectName(), QStringLiteral("combo_%1").arg(s.id));
    EXPECT_EQ(combo, Frame().Selector(s.id));
    EXPECT_EQ(combo->width(), s.width);
    // Read from a dynamic property of the combo box; if it were not set, toInt() would give 0 and
    // the comparison would fail.
    EXPECT_EQ(combo->property("listHeight").toInt(), s.listHeight);
    EXPECT_FALSE(combo->isEditable());
    // No entry is selected at the start, even in the selectors that already have entries.
    EXPECT_EQ(combo->currentIndex(), -1);
  }
  QComboBox* vdd = Frame().Selector(1448);
  ASSERT_EQ(vdd->count(), 2);
  EXPECT_EQ(vdd->itemText(0), QStringLiteral("3.3V"));
  EXPECT_EQ(vdd->itemText(1), QStringLiteral("5.0V"));
  QComboBox* vpp = Frame().Selector(1449);
  // The list runs from 3.3V to 12.5V in steps of 0.1V, which makes 92 steps and 93 entries. Entry
  // n is 3.3V plus n tenths, so entry 17 is 5.0V.
  ASSERT_EQ(vpp->count(), 93);
  EXPECT_EQ(vpp->itemText(0), QStringLiteral("3.3V"));
  EXPECT_EQ(vpp->itemText(17), QStringLiteral("5.0V"));
  EXPECT_EQ(vpp->itemText(92), QStringLiteral("12.5V"));
  EXPECT_EQ(Frame().Selector(1446)->count(), 0);  // no device list file yet
}

TEST_F(WindowTest, StartsUntitledReadyAndDisconnected) {
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - Ordevan"));
  EXPECT_EQ(QCoreApplication::organizationName(),
            QStringLiteral("Local AppWizard-Generated Applications"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Ordevan"));
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Ready"));
  EXPECT_EQ(Frame().ConnectionPane()->text(), QStringLiteral("Disconnected"));
  EXPECT_EQ(Frame().ConnectionPane()->width(), 100);
  EXPECT_EQ(Frame().ConnectionPane()->parentWidget(), Frame().statusBar());
  // The frame fits the form and, under it, the verdict.
  EXPECT_GE(Frame().centralWidget()->width(), View().FormSize().width());
  EXPECT_EQ(View().size(), View().FormSize());
  // An exact sum: the form and the result panel fill the height of the central widget with no gap
  // between them.
  EXPECT_EQ(Frame().centralWidget()->height(),
            View().FormSize().height() + Frame().Results()->height());
}

TEST_F(WindowTest, CloseIsRefusedWhileTheIdleFlagIsClear) {
  Unit().idle = 0;
  // close() returns false when the window refuses the close event.
  EXPECT_FALSE(Frame().close());
  Frame().Dispatch(command_id::kAppExit);  // Exit goes the same way
  // Lets a close that was queued instead of done at once take effect, so the visibility check that
  // follows is meaningful.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Frame().isVisible());
  Unit().idle = 1;
  Frame().Dispatch(command_id::kAppExit);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Frame().isVisible());
}

TEST_F(WindowTest, CloseIsRefusedWhileAHandlerRuns) {
  // Starts as true so that the test also fails if the handler never runs.
  bool closed = true;
  // Neither the test nor the handler clears the idle flag, so a running handler must be enough to
  // refuse the close.
  Frame().SetHandler(command_id::kUsbConnect, [&] { closed = Frame().close(); });
  Frame().Dispatch(command_id::kUsbConnect);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(Frame().isVisible());
}

TEST_F(WindowTest, ACommandWithoutAHandlerDoesNothingAndNoneRunsInsideAnother) {
  std::vector<int> ran;
  Frame().SetHandler(command_id::kUsbDisconnect, [&] { ran.push_back(command_id::kUsbDisconnect); });
  Frame().SetHandler(command_id::kUsbConnect, [&] {
    ran.push_back(command_id::kUsbConnect);
    Frame().Dispatch(command_id::kUsbDisconnect);  // arrives during the operation: dropped
  });
  Frame().Dispatch(command_id::kDownload);  // nothing connected to it yet
  Frame().Dispatch(command_id::kUsbConnect);
  // The disconnect sent from inside the handler must be lost, not kept for later: it is missing
  // here, after the outer command has returned.
  EXPECT_EQ(ran, std::vector<int>{command_id::kUsbConnect});
  // The same command runs now, which shows that the running mark is cleared when a handler ends.
  Frame().Dispatch(command_id::kUsbDisconnect);
  EXPECT_EQ(ran, (std::vector<int>{command_id::kUsbConnect, command_id::kUsbDisconnect}));
}

TEST_F(WindowTest, FormControlsReachTheirHandlers) {
  std::vector<int> ran;
  const int clickable[] = {ctl::kClearCount,       ctl::kPasswordChange,     ctl::kKeyLock,
                           ctl::kAutoChipErase,    ctl::kAutoVerification,   ctl::kAutoBlankChecking,
                           ctl::kAutoReadProtection, ctl::kSmartOption};
  for (int id : clickable) Frame().SetHandler(id, [&ran, id] { ran.push_back(id); });
  // The address boxes are kept apart from the clickable controls because their handlers run on
  // Enter, not on a click.
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) {
    Frame().SetHandler(id, [&ran, id] { ran.push_back(id); });
  }
  for (int id : clickable) {
    ran.clear();
    // Clicks six pixels from the left edge at half height, which lands on a check box's mark or
    // text; the middle of a wide check box could be empty space that does not react.
    QTest::mouseClick(View().Control(id), Qt::LeftButton, {}, QPoint(6, View().Control(id)->height() / 2));
    EXPECT_EQ(ran, std::vector<int>{id});
  }
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) {
    ran.clear();
    QTest::keyClick(View().Control(id), Qt::Key_Return);
    EXPECT_EQ(ran, std::vector<int>{id});
  }
}

TEST_F(WindowTest, SelectorsRunTheirHandlersOnlyWhenTheOperatorPicks) {
  int vddChanges = 0;
  Frame().SetHandler(1448, [&] { ++vddChanges; });
  FrameState frame = Con().Frame();
  frame.vddSelection = 1;
  frame.vppSelection = 92;
  // Sets the selectors from the program's side. They must show the new entries without running the
  // handler, or showing a state would look like a choice by the operator.
  Ui().ShowFrameValues(frame);
  EXPECT_EQ(Frame().Selector(1448)->currentIndex(), 1);
  EXPECT_EQ(Frame().Selector(1449)->currentIndex(), 92);
  EXPECT_EQ(vddChanges, 0);
  QComboBox* vdd = Frame().Selector(1448);
  // Moves from entry 1 to entry 0, a real change of selection, made the way an operator makes it;
  // the handler runs once.
  PickFromList(vdd, 0);
  EXPECT_EQ(vdd->currentIndex(), 0);
  EXPECT_EQ(vddChanges, 1);
}

// The core's coupling rule through the real selector: VDD 5.0V pushes a low VPP up to 5.0V.
TEST_F(WindowTest, VddFiveVoltsLiftsALowVppInTheSelector) {
  FrameState frame = Con().Frame();
  frame.vddSelection = 0;
  frame.vppSelection = 3;  // 3.6V
  // The state is written to the core as well as shown, so the coupling rule starts from the same
  // 3.3V and 3.6V that the selectors display.
  Con().Frame() = frame;
  Con().ShowFrameValues();
  PickFromList(Frame().Selector(1448), 1);  // 5.0V
  EXPECT_EQ(Frame().Selector(1449)->currentText(), QStringLiteral("5.0V"));
}

TEST_F(WindowTest, AboutBoxShowsNameVersionAndNotice) {
  QString caption, version, notice;
  bool hasIcon = false;
  // The box is modal, so the trigger below does not return until it closes. The timer has to be
  // set first; its function then runs from the box's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // The texts are copied out while the box is open and compared after it has closed.
    caption = box->windowTitle();
    version = box->findChild<QLabel*>(QStringLiteral("about_version"))->text();
    notice = box->findChild<QLabel*>(QStringLiteral("about_notice"))->text();
    hasIcon = !box->findChild<QLabel*>(QStringLiteral("about_icon"))->pixmap().isNull();
    auto* ok = box->findChild<QPushButton*>(QStringLiteral("button_1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    // Ends the modal loop, which lets the trigger return and the checks after it run.
    ok->click();
  });
  Action(command_id::kAppAbout)->trigger();
  EXPECT_EQ(caption, QStringLiteral("About Ordevan"));
  EXPECT_EQ(version, QStringLiteral("Ordevan  V1.22"));
  EXPECT_FALSE(notice.isEmpty());
  EXPECT_TRUE(hasIcon);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

// Stands in for the browser by storing the addresses it is given. It has to be a QObject with Open
// as a slot, because the desktop service finds its handler by the slot's name.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

namespace {

TEST_F(WindowTest, HelpItemsOpenTheMakersAddresses) {
  HelpAccess online = DesktopHelpAccess();
  // Replaces the offline check with a fixed answer, so the result does not depend on the network
  // of the machine running the test.
  online.knownOffline = [] { return false; };
  Frame().SetHelpAccess(online);
  UrlCatcher catcher;
  // From here on, http addresses opened through the desktop service go to the catcher and no
  // browser starts. Addresses with another scheme would not be caught.
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
  Action(command_id::kHelpManual)->trigger();
  Action(command_id::kHelpWebSite)->trigger();
  // Done before the checks, since a failed ASSERT leaves the test at once and the catcher is a
  // local object.
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  ASSERT_EQ(catcher.opened.size(), 2);
  EXPECT_EQ(catcher.opened[0], QUrl(QString::fromLatin1(kUserManualUrl)));
  EXPECT_EQ(catcher.opened[1], QUrl(QString::fromLatin1(kWebSiteUrl)));
  EXPECT_EQ(Action(command_id::kHelpWebSite)->text(), QString::fromLatin1(kWebSiteUrl));
}

}  // namespace
}  // namespace ordevan::ui::testing

#include "FrameTest.moc"
