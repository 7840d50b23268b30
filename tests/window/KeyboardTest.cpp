// The keyboard beyond the command table: an Alt chord never types into an address box, and USB
// Connect, USB Disconnect, Select Device and the manual have keys of their own that clash with
// no key of the command table, no menu's mnemonic and no editing key of the address boxes.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <map>
#include <vector>

#include "WindowFixture.h"
#include "dump/DumpData.h"
#include "window/CDumpDataDlg.h"

namespace ordevan::ui::testing {
namespace {

// Every key that reaches a command of the frame, with the command: the actions' own and the
// shortcuts bound beside them.
std::multimap<QString, int> KeysOfTheFrame(CMainFrame& frame) {
  std::multimap<QString, int> keys;
  for (const CommandItem& c : CommandTable()) {
    for (const QKeySequence& k : frame.Action(c.id)->shortcuts()) keys.emplace(k.toString(), c.id);
  }
  for (const QShortcut* s : frame.findChildren<QShortcut*>()) {
    const int id = s->objectName().section(QLatin1Char('_'), -1).toInt();
    keys.emplace(s->key().toString(), id);
  }
  return keys;
}

const struct {
  int id;
  const char* name;
} kCommandsWithNewKeys[] = {
    {command_id::kUsbConnect, "USB Connect"},
    {command_id::kUsbDisconnect, "USB Disconnect"},
    {command_id::kSelectDevice, "Select Device"},
    {command_id::kHelpContents, "the manual inside the program"},
};

QKeySequence KeyOf(CMainFrame& frame, int id) {
  for (const auto& [key, command] : KeysOfTheFrame(frame)) {
    if (command == id) return QKeySequence(key);
  }
  return {};
}

TEST_F(WindowTest, EachKeyReachesOneCommandAndTheNewOnesClashWithNoneOfTheTable) {
  // The keys of the command table and the menus' mnemonics.
  std::vector<QKeySequence> taken;
  for (const CommandItem& c : CommandTable()) {
    if (*c.key) taken.emplace_back(QString::fromLatin1(c.key));
  }
  // The Alt letters of the menus and of the form's buttons.
  QStringList titles;
  for (QAction* menu : Frame().menuBar()->actions()) titles << menu->text();
  for (int id : {ctl::kClearCount, ctl::kPasswordChange}) titles << View().Button(id)->text();
  for (const QString& title : titles) {
    const qsizetype amp = title.indexOf(QLatin1Char('&'));
    if (amp >= 0 && amp + 1 < title.size()) {
      taken.emplace_back(QStringLiteral("Alt+%1").arg(title.at(amp + 1).toUpper()));
    }
  }
  // Ctrl+O, F4 to F12, Alt+F, Alt+E, Alt+P, Alt+H, Alt+C, Alt+W
  ASSERT_EQ(taken.size(), 16u);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    for (std::size_t j = i + 1; j < taken.size(); ++j) EXPECT_NE(taken[i], taken[j]);
  }

  const auto keys = KeysOfTheFrame(Frame());
  for (const auto& [key, id] : keys) EXPECT_EQ(keys.count(key), 1u) << key.toStdString();
  for (const auto& c : kCommandsWithNewKeys) {
    SCOPED_TRACE(c.name);
    const QKeySequence key = KeyOf(Frame(), c.id);
    ASSERT_FALSE(key.isEmpty());
    for (const QKeySequence& t : taken) EXPECT_NE(key, t) << t.toString().toStdString();
  }
  EXPECT_EQ(KeyOf(Frame(), command_id::kHelpContents), QKeySequence(Qt::Key_F1));
  // The File menu shows the keys of its items beside their texts.
  EXPECT_EQ(Frame().Action(command_id::kUsbConnect)->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(Frame().Action(command_id::kUsbDisconnect)->shortcut(),
            QKeySequence(Qt::SHIFT | Qt::Key_F2));
  EXPECT_EQ(Frame().Action(command_id::kFileOpen)->shortcut(),
            QKeySequence(Qt::CTRL | Qt::Key_O));
}

// Pressed in the window, and pressed while an address box has the focus (the box takes its
// editing keys first): each new key runs its command and leaves the box as it was.
TEST_F(WindowTest, TheNewKeysRunTheirCommandsAlsoFromAnAddressBox) {
  std::vector<int> ran;
  for (const auto& c : kCommandsWithNewKeys) {
    Frame().SetHandler(c.id, [&ran, id = c.id] { ran.push_back(id); });
  }
  Activate();
  QLineEdit* end = View().Edit(ctl::kEndAddress);
  for (QWidget* target : {static_cast<QWidget*>(&Frame()), static_cast<QWidget*>(end)}) {
    end->setText(QStringLiteral("1234"));
    end->setCursorPosition(2);
    target->setFocus();
    for (const auto& c : kCommandsWithNewKeys) {
      SCOPED_TRACE(c.name);
      const QKeySequence key = KeyOf(Frame(), c.id);
      ASSERT_FALSE(key.isEmpty());
      ran.clear();
      QTest::keySequence(target, key);
      EXPECT_EQ(ran, std::vector<int>{c.id});
      EXPECT_EQ(end->text(), QStringLiteral("1234"));
    }
  }
}

// Alt+E is a menu gesture, not an "E": the address boxes of the form and of the dump window
// take no character typed with Alt held, and still take plain typing.
TEST_F(WindowTest, AnAltChordTypesNothingIntoAnAddressBox) {
  Activate();
  DumpDataModel model(Con());
  CDumpDataDlg dump(model, &Frame());
  const struct {
    const char* what;
    QLineEdit* box;
    QString before;
  } boxes[] = {{"Start Address", View().Edit(ctl::kStartAddress), QString()},
               {"End Address", View().Edit(ctl::kEndAddress), QStringLiteral("FF")},
               {"dump address", dump.AddressBox(), dump.AddressBox()->text()}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.what);
    b.box->setText(b.before);
    for (const Qt::Key key : {Qt::Key_E, Qt::Key_A, Qt::Key_1}) {
      QTest::keyClick(b.box, key, Qt::AltModifier);
      EXPECT_EQ(b.box->text(), b.before);
      QTest::keyClick(b.box, key, Qt::AltModifier | Qt::ShiftModifier);
      EXPECT_EQ(b.box->text(), b.before);
    }
    QTest::keyClicks(b.box, QStringLiteral("e"));
    EXPECT_EQ(b.box->text(), b.before + QStringLiteral("E"));
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
