#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "window/PasswordDialogs.h"
#include "dump/DumpData.h"

namespace ordevan::ui::testing {
namespace {

// The id is the number in the box's object name, so 1198 is looked up as "edit_1198". With
// upperCase set, typed letters are raised as they go in; otherwise they stay as typed.
struct BoxExpect {
  int id;
  int maxLength;
  bool upperCase;
};
// The dialog is made by a function because each one is a class of its own, and widgets can't be
// copied out of a table. The send and close fields are object names, and their Text partners are
// the captions.
struct DialogExpect {
  const char* name;
  std::function<std::unique_ptr<CPasswordDlgBase>()> make;
  const char* objectName;
  const char* title;
  const char* group;
  std::vector<BoxExpect> boxes;
  const char* send;
  const char* sendText;
  const char* close;
  const char* closeText;
};

std::vector<DialogExpect> Dialogs() {
  return {
      {"Password Change",
       [] { return std::make_unique<CPasswordChangeDlg>(); },
       "dialog_165",
       "Password Change",
       " Password Change ",
       {{1198, 8, true}, {1001, 8, true}},
       "button_1149",
       "Change",
       "button_2",
       "Exit"},
      {"Check Password",
       [] { return std::make_unique<CCheckPasswordDlg>(); },
       "dialog_171",
       "Check Password",
       " Check Password ",
       {{1000, 53, false}},
       "button_1",
       "Check",
       "button_2",
       "Cancel"},
      {"Clear Count",
       [] { return std::make_unique<CClearCountDlg>(); },
       "dialog_164",
       "Clear Count",
       " Clear Count ",
       {{1000, 8, true}},
       "button_1209",
       "Clear",
       "button_2",
       "Exit"},
      {"Key Lock",
       [] { return std::make_unique<CKeyLockDlg>(); },
       "dialog_170",
       "Key Lock",
       " Key Lock ",
       {{1000, 8, false}},
       "button_1149",
       "Lock",
       "button_2",
       "Exit"},
  };
}

QLineEdit* BoxOf(QWidget& dlg, int id) {
  // Gives null when the dialog has no such box. Apart from HoldTheirControls, the callers use the
  // result unchecked, so an id there must exist in its dialog.
  return dlg.findChild<QLineEdit*>(QStringLiteral("edit_%1").arg(id));
}

TEST(PasswordDialogs, HoldTheirControls) {
  for (const DialogExpect& e : Dialogs()) {
    SCOPED_TRACE(e.name);
    auto dlg = e.make();
    EXPECT_EQ(dlg->objectName(), e.objectName);
    EXPECT_EQ(dlg->windowTitle(), e.title);
    ASSERT_NE(dlg->findChild<QGroupBox*>(), nullptr);
    EXPECT_EQ(dlg->findChild<QGroupBox*>()->title(), e.group);
    for (const BoxExpect& b : e.boxes) {
      SCOPED_TRACE(b.id);
      QLineEdit* box = BoxOf(*dlg, b.id);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->echoMode(), QLineEdit::Password);
      EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
      EXPECT_EQ(box->maxLength(), b.maxLength);
      // Mixed letters and a digit show both rules at once: a raising box turns "ab1c" into "AB1C",
      // with the digit left alone.
      QTest::keyClicks(box, QStringLiteral("ab1c"));
      EXPECT_EQ(box->text(), b.upperCase ? QStringLiteral("AB1C") : QStringLiteral("ab1c"));
      // One more than the box holds is cut off as it is typed.
      box->clear();
      // For a limit of 8 this types nine letters and eight must remain; for Check Password it is
      // 54 against 53.
      QTest::keyClicks(box, QString(b.maxLength + 1, QLatin1Char('q')));
      EXPECT_EQ(box->text().size(), b.maxLength);
      // A character with no single byte never gets into the box.
      box->clear();
      // The text goes in by insert() rather than by key presses, so the box itself has to refuse
      // it.
      box->insert(QString::fromUtf8("\xE2\x82\xAC"));
      EXPECT_TRUE(box->text().isEmpty());
      box->insert(QString::fromUtf8("\xC3\xA9"));  // Latin-1 has it
      // The size counts characters, not UTF-8 bytes: the two bytes above make one character.
      EXPECT_EQ(box->text().size(), 1);
    }
    auto* send = dlg->findChild<QPushButton*>(e.send);
    auto* close = dlg->findChild<QPushButton*>(e.close);
    ASSERT_TRUE(send && close);
    EXPECT_EQ(send->text(), e.sendText);
    EXPECT_TRUE(send->isDefault());
    EXPECT_EQ(close->text(), e.closeText);
  }
}

TEST(PasswordDialogs, PasswordChangeSendsOnEveryPressUntilOneCloses) {
  CPasswordChangeDlg dlg;
  std::vector<std::pair<std::string, std::string>> pressed;
  bool openBetween = false;
  // Queued before Run, since Run returns only when the dialog has closed; the timer fires inside
  // the dialog's own event loop.
  QTimer::singleShot(0, &dlg, [&] {
    QTest::keyClicks(BoxOf(dlg, 1198), QStringLiteral("old1"));
    QTest::keyClicks(BoxOf(dlg, 1001), QStringLiteral("new1"));
    dlg.SendButton()->click();
    // Taken between the two presses, because after Run the dialog is closed and its boxes are
    // empty.
    openBetween = dlg.isVisible() && BoxOf(dlg, 1198)->text() == QStringLiteral("OLD1");
    QTest::keyClick(BoxOf(dlg, 1001), Qt::Key_Return);  // Enter is "Change"
  });
  dlg.Run([&](std::string& current, std::string& next) {
    pressed.emplace_back(current, next);
    // The first press makes the size 1 and returns false, so the dialog stays; the second makes it
    // 2, returns true and closes it.
    return pressed.size() == 2;
  });
  EXPECT_TRUE(openBetween);
  // Equal pairs prove that the refused press left both boxes as they were, since nothing is typed
  // between the presses.
  EXPECT_EQ(pressed,
            (std::vector<std::pair<std::string, std::string>>{{"OLD1", "NEW1"}, {"OLD1", "NEW1"}}));
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(BoxOf(dlg, 1198)->text().isEmpty());  // forgotten on closing
  EXPECT_TRUE(BoxOf(dlg, 1001)->text().isEmpty());
}

TEST(PasswordDialogs, CheckPasswordClosesAfterOneTry) {
  struct Case {
    const char* name;
    bool cancel;
    bool unitSays;
    int presses;
    bool result;
  };
  const Case cases[] = {
      {"accepted", false, true, 1, true},
      {"refused", false, false, 1, false},
      {"cancel", true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCheckPasswordDlg dlg;
    int presses = 0;
    std::string typed;
    QTimer::singleShot(0, &dlg, [&] {
      QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("SimTest"));
      (c.cancel ? dlg.CloseButton() : dlg.SendButton())->click();
    });
    const bool result = dlg.Run([&](std::string& password) {
      ++presses;
      typed = password;
      return c.unitSays;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(presses, c.presses);
    if (presses) {
      // The mixed case arrives unchanged, as this dialog doesn't raise letters. After a cancel
      // there is no press and so nothing to compare.
      EXPECT_EQ(typed, "SimTest");
    }
    EXPECT_FALSE(dlg.isVisible());
  }
}

TEST(PasswordDialogs, KeyLockButtonShowsTheCaptionItIsGiven) {
  CKeyLockDlg dlg;
  std::string caption = "Unlock";
  QString before, afterRefusal;
  QTimer::singleShot(0, &dlg, [&] {
    before = dlg.SendButton()->text();
    dlg.SendButton()->click();  // refused: stays open
    afterRefusal = dlg.SendButton()->text();
    dlg.CloseButton()->click();
  });
  int presses = 0;
  // The dialog takes its button text from the first function and asks it again after a refused
  // press. The press handler switches the caption to "Lock" and refuses, so the button goes from
  // "Unlock" to "Lock" while the dialog is open.
  dlg.Run([&] { return caption; },
          [&](std::string&) {
            ++presses;
            caption = "Lock";
            return false;
          });
  EXPECT_EQ(before, "Unlock");
  EXPECT_EQ(afterRefusal, "Lock");
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Closes the next message box once it is up and keeps its text.
void CloseNextBox(QString& text) {
  // Queues itself again until the active modal widget is a message box. The text is held by
  // reference, so the caller's string must live until the box has been closed.
  QTimer::singleShot(0, [&text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return CloseNextBox(text);
    text = box->text();
    box->accept();
  });
}

// Runs `act` on the next modal widget of type T once it is up.
template <typename T>
void OnNextModal(std::function<void(T&)> act) {
  // The action is copied into each timer, because this function returns before the timer fires.
  // What the action itself captures by reference must still live then. A modal widget of another
  // type counts as not yet up, so a wait for a message box can begin while a dialog is open.
  QTimer::singleShot(0, [act] {
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!w) return OnNextModal<T>(act);
    act(*w);
  });
}

class AccessWindowTest : public WindowTest {};

TEST_F(AccessWindowTest, ClearCountThroughItsRealDialog) {
  Start(true);
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  QStringList messages;
  OnNextModal<CClearCountDlg>([&](CClearCountDlg& dlg) {
    QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("wrong"));
    // Armed before the click, because the message box opens within the click and needs someone to
    // close it.
    OnNextModal<QMessageBox>([&](QMessageBox& box) {
      messages << box.text();
      box.accept();
    });
    dlg.SendButton()->click();  // refused: the dialog stays
    BoxOf(dlg, 1000)->clear();
    // Lower case will do here: the Clear Count box raises it to "SIMTEST" before it is sent.
    QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("simtest"));
    OnNextModal<QMessageBox>([&](QMessageBox& box) {
      messages << box.text();
      box.accept();
    });
    dlg.SendButton()->click();
  });
  QWidget* button = View().Control(ctl::kClearCount);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  EXPECT_EQ(messages, QStringList({QStringLiteral("Error : Password!   "),
                                   QStringLiteral("Success : Counter Cleared!   ")}));
  // Nobody pressed "Exit", so the accepted press must have closed the dialog itself.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(View().Edit(ctl::kSuccessNum)->text(), QStringLiteral("000000"));
}

// The one password dialog that opens while the idle flag is clear: it still takes typing.
TEST_F(AccessWindowTest, ReadBufferThroughTheRealCheckPasswordDialog) {
  Start(true);
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  OnNextModal<CCheckPasswordDlg>([](CCheckPasswordDlg& dlg) {
    // Typed in capitals, since this box, unlike the Clear Count one, passes letters on as they
    // are.
    QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("SIMTEST"));
    QTest::keyClick(BoxOf(dlg, 1000), Qt::Key_Return);
  });
  // Enter works as "Check" because that is the dialog's default button.
  Action(command_id::kReadBuffer)->trigger();
  EXPECT_NE(Form().logText.find("Completed!!"), std::string::npos) << Form().logText;
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "corvexa.hex"));
  EXPECT_EQ(Unit().idle, 1);
}

TEST_F(AccessWindowTest, FormButtonsAndTheKeyLockBoxOpenTheirDialogs) {
  int clearCount = 0, passwordChange = 0;
  std::vector<std::string> keyLockCaptions;
  dialogs_.clearCount = [&](QWidget*, const PasswordPress&) { ++clearCount; };
  dialogs_.passwordChange = [&](QWidget*, const PasswordChangePress&) {
    ++passwordChange;
  };
  dialogs_.keyLock = [&](QWidget*, const std::function<std::string()>& caption,
                         const PasswordPress&) { keyLockCaptions.push_back(caption()); };
  const auto click = [this](int id) {
    QWidget* w = View().Control(id);
    // A point near the left edge at half height falls on a check box's tick square, and on a push
    // button just as well.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  };
  click(ctl::kClearCount);
  click(ctl::kPasswordChange);
  click(ctl::kKeyLock);
  EXPECT_EQ(clearCount, 1);
  EXPECT_EQ(passwordChange, 1);
  EXPECT_EQ(keyLockCaptions, std::vector<std::string>{"Lock"});
  // Left with "Exit": the tick goes back to the unit's state.
  EXPECT_FALSE(View().Check(ctl::kKeyLock)->isChecked());
  EXPECT_EQ(Unit().keyLock, 0);
}

// Left with "Exit", the Key Lock box goes back to the unit's state, whichever it was; the dialog
// offered the change away from it.
TEST_F(AccessWindowTest, KeyLockExitPutsTheBoxBack) {
  for (const int locked : {0, 1}) {
    SCOPED_TRACE(locked);
    Unit().keyLock = locked;
    // Brings the box in line with the state set above. Without it the locked round would start
    // from an unticked box, and the click would tick it instead of clearing it.
    Con().ShowFormValues();
    std::vector<std::string> captions;
    dialogs_.keyLock = [&](QWidget*, const std::function<std::string()>& caption,
                           const PasswordPress&) { captions.push_back(caption()); };
    QWidget* box = View().Control(ctl::kKeyLock);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    // With locked at 1 the click clears the tick, the dialog offers "Unlock", and the tick then
    // returns.
    EXPECT_EQ(captions, std::vector<std::string>{locked ? "Unlock" : "Lock"});
    EXPECT_EQ(View().Check(ctl::kKeyLock)->isChecked(), locked != 0);
    EXPECT_EQ(Unit().keyLock, locked);
  }
}

// Every press of the real Key Lock dialog is one KEYLOCK: a refused one leaves the dialog open
// with the same offer, the next one locks the unit and closes it, and the box shows the lock.
TEST_F(AccessWindowTest, KeyLockThroughItsRealDialog) {
  Start(true);
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  ASSERT_EQ(Unit().keyLock, 0);
  QStringList messages, captions;
  OnNextModal<CKeyLockDlg>([&](CKeyLockDlg& dlg) {
    captions << dlg.SendButton()->text();
    QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("WRONG"));
    // Only the refused press gets a closer. The accepted one must show no message box, as nothing
    // would be there to close it.
    OnNextModal<QMessageBox>([&](QMessageBox& box) {
      messages << box.text();
      box.accept();
    });
    dlg.SendButton()->click();  // refused: the dialog stays
    captions << dlg.SendButton()->text();
    // With "WRONG" still in the box, typing on would give "WRONGSIM", cut at eight characters.
    BoxOf(dlg, 1000)->clear();
    QTest::keyClicks(BoxOf(dlg, 1000), QStringLiteral("SIMTEST"));
    dlg.SendButton()->click();
  });
  QWidget* box = View().Control(ctl::kKeyLock);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  // Both are "Lock", because a refused press leaves the unit unlocked and the offer unchanged.
  EXPECT_EQ(captions, QStringList({QStringLiteral("Lock"), QStringLiteral("Lock")}));
  EXPECT_EQ(messages, QStringList({QStringLiteral("Error : Password!   ")}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Unit().keyLock, 1);
  EXPECT_TRUE(View().Check(ctl::kKeyLock)->isChecked());
}

TEST_F(AccessWindowTest, DumpAndReadBufferReachTheUnit) {
  Start(true);
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  // Updates the commands for the new connection before isEnabled is read below.
  Frame().RefreshCommandStates();

  std::string dumpAddress;
  dialogs_.dump = [&](QWidget*, DumpDataModel& model) { dumpAddress = model.AddressText(); };
  ASSERT_TRUE(Action(command_id::kDump)->isEnabled());
  Action(command_id::kDump)->trigger();
  EXPECT_EQ(dumpAddress, "000000");

  int checks = 0;
  dialogs_.checkPassword = [&](QWidget*, const PasswordPress&) {
    ++checks;
    return false;  // cancelled
  };
  QString message;
  // Queued first, since the box opens while the trigger is still running.
  CloseNextBox(message);
  Action(command_id::kReadBuffer)->trigger();
  // One call means that a refused password isn't asked for again.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(message, QStringLiteral("Error : Password!   "));
  EXPECT_EQ(Unit().idle, 1);
}

TEST_F(AccessWindowTest, EnterInTheAddressBoxesComputesTheFileChecksum) {
  const std::string image = (dir_.Path() / "image.bin").string();
  // Sixteen bytes of 1 over addresses 0 to f, the end included, add up to 16, which is 0010 in
  // hex.
  std::ofstream(image, std::ios::binary) << std::string(16, '\x01');
  Unit().image.imageFilePath = image;
  QTest::keyClicks(View().Edit(ctl::kStartAddress), QStringLiteral("0"));
  QTest::keyClicks(View().Edit(ctl::kEndAddress), QStringLiteral("f"));
  for (int id : {ctl::kEndAddress, ctl::kStartAddress}) {
    SCOPED_TRACE(id);
    // Emptied for each box, so that the second Enter can't pass on the first one's result.
    Form().dataInfo.checksum.clear();
    QTest::keyClick(View().Edit(id), Qt::Key_Return);
    EXPECT_EQ(Form().dataInfo.checksum, "0010");
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
