// With the unit's key lock on, nothing in the window changes the unit's device, voltages or
// options: every selector, option box and option menu item is refused with the guard's
// message, sends nothing, and shows what it showed before.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <array>
#include <functional>
#include <string>

#include "SelectorPicking.h"
#include "SimWindowFixture.h"
#include "window/PasswordDialogs.h"
#include "catalogue/DeviceListFile.h"
#include "support/CatalogueFinder.h"

namespace ordevan::ui::testing {
namespace {

// Compared in full, so any change to the guard's wording has to be made here too.
const QString kGuardText =
    QStringLiteral("Key Locked!!\nIf you use this function, you must disable 'Key Lock'.");

class KeyLockGuardTest : public RecentDevicesWindowTest {
 protected:
  void ClickBox(int id) {
    // The click lands near the left edge, on the box itself. The middle of a check box that is
    // wider than its label may lie outside the part that reacts to clicks.
    QWidget* w = View().Control(id);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  }

  // Locks the unit the operator's way: the Key Lock box and its dialog.
  void LockThroughTheDialog() {
    ModalAnswerer modals;
    // The dialog is modal and blocks the click that opens it, so its answer has to be set up
    // beforehand.
    modals.Expect(QStringLiteral("dialog_170"), [](QWidget* w) {
      auto* box = w->findChild<QLineEdit*>(QStringLiteral("edit_1000"));
      ASSERT_NE(box, nullptr);
      QTest::keyClicks(box, QStringLiteral("SIMTEST"));
      QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("button_1149")),
                        Qt::LeftButton);
    });
    ClickBox(ctl::kKeyLock);
    ASSERT_EQ(modals.Seen(), QStringList{"dialog_170"});
    // The lock has to be on in three places before the test means anything: in the simulated unit,
    // in the console's copy of the unit's state and in the box on the form.
    ASSERT_EQ(sim_.State().keyLock, 1);
    ASSERT_EQ(Unit().keyLock, 1);
    ASSERT_TRUE(View().Check(ctl::kKeyLock)->isChecked());
    // Uses up the keywords that locking sent, so the first attempt starts from an empty list.
    NewKeywords();
  }

  // What the window shows of the unit's device settings.
  struct Shown {
    int device, vdd, vpp;
    std::array<bool, option_bit::kCount> boxes;
    std::array<int, option_bit::kCount> options;
  };
  // The selectors and boxes are read from the widgets, but the options come from the console's own
  // state. Comparing two snapshots thus finds a widget that changed alone as well as a state that
  // changed behind an unchanged widget.
  Shown Now() {
    Shown s{Selector(command_id::kDeviceSelector)->currentIndex(), Selector(command_id::kVddSelector)->currentIndex(),
            Selector(command_id::kVppSelector)->currentIndex(), {}, Unit().options};
    // Boxes are stored by option bit, in the same order as the options array, so one index serves
    // both.
    for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
      s.boxes[bit] = View().Check(kOptionCheckIds[bit])->isChecked();
    }
    return s;
  }
};

TEST_F(KeyLockGuardTest, SelectorsOptionBoxesAndOptionMenuItemsAreRefused) {
  Connect();
  // Unlocked, the first recent device goes to the unit.
  PickFromList(Selector(command_id::kDeviceSelector), 0);
  ASSERT_EQ(Selector(command_id::kDeviceSelector)->currentIndex(), 0);
  // The control case: unlocked, the same gesture does send SETINFO and GETINFO. The silence
  // expected later is therefore due to the lock and not to a pick that missed.
  ASSERT_EQ(NewKeywords(), (Lines{"SETINFO", "GETINFO"}));
  LockThroughTheDialog();
  // Taken after locking, so that the lock itself is not part of the comparison at the end.
  const unitsim::UnitState unitBefore = sim_.State();

  // The neighbouring entry, picked from the opened list.
  const auto pick = [this](int id, int step) {
    // The current index is read when the attempt runs, not when the table is built. The device
    // selector stands at 0, so a step of 1 picks entry 1. A step of -1 needs a selector that is
    // not on its first entry.
    return [this, id, step] { PickFromList(Selector(id), Selector(id)->currentIndex() + step); };
  };
  const struct {
    const char* what;
    std::function<void()> act;
  } attempts[] = {
      {"device selector", pick(command_id::kDeviceSelector, 1)},
      {"VDD selector", pick(command_id::kVddSelector, -1)},
      {"VPP selector", pick(command_id::kVppSelector, 1)},
      {"Auto Chip Erase box", [this] { ClickBox(ctl::kAutoChipErase); }},
      {"Auto Verification box", [this] { ClickBox(ctl::kAutoVerification); }},
      {"Auto Blank Checking box", [this] { ClickBox(ctl::kAutoBlankChecking); }},
      {"Auto Read Protection box", [this] { ClickBox(ctl::kAutoReadProtection); }},
      {"SMART Option box", [this] { ClickBox(ctl::kSmartOption); }},
      {"Auto Chip Erase item", [this] { ClickMenuItem(2, command_id::kOptionAutoChipErase); }},
      {"Auto Verification item", [this] { ClickMenuItem(2, command_id::kOptionAutoVerification); }},
      {"Auto Blank Checking item", [this] { ClickMenuItem(2, command_id::kOptionAutoBlankChecking); }},
      {"Auto Read Protection item",
       [this] { ClickMenuItem(2, command_id::kOptionAutoReadProtection); }},
      {"SMART Option item", [this] { ClickMenuItem(2, command_id::kOptionSmart); }},
  };
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    // Taken anew for each attempt, so a change is reported under the attempt that caused it.
    const Shown before = Now();
    ModalAnswerer modals;
    QStringList boxes;
    modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
    attempt.act();
    // Comparing with a list of one text checks two things at once: the guard spoke exactly once,
    // and with this message.
    EXPECT_EQ(boxes, QStringList{kGuardText}) << modals.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(NewKeywords(), Lines{});
    const Shown after = Now();
    EXPECT_EQ(after.device, before.device);
    EXPECT_EQ(after.vdd, before.vdd);
    EXPECT_EQ(after.vpp, before.vpp);
    EXPECT_EQ(after.boxes, before.boxes);
    EXPECT_EQ(after.options, before.options);
    // The option menu shows the options as they were when it opens again.
    QMenu* options = Frame().MenuOf(2);
    // Qt emits this signal just before a menu opens; emitting it by hand brings the check marks up
    // to date without showing the menu. It matters because a checkable action flips its own mark
    // when clicked, even if the command behind it is then refused.
    emit options->aboutToShow();
    for (const auto& [id, bit] : {std::pair{command_id::kOptionAutoChipErase, option_bit::kAutoChipErase},
                                  {command_id::kOptionAutoVerification, option_bit::kAutoVerification},
                                  {command_id::kOptionSmart, option_bit::kSmartOption}}) {
      // Options are integers and the mark is a bool, so any value other than 0 counts as checked.
      EXPECT_EQ(Frame().Action(id)->isChecked(), before.options[bit] != 0) << id;
    }
  }
  // The simulator's own state after all thirteen attempts. This covers the unit itself, where the
  // checks in the loop cover the window and the keywords sent.
  const unitsim::UnitState unitAfter = sim_.State();
  EXPECT_EQ(unitAfter.optionBits, unitBefore.optionBits);
  EXPECT_EQ(unitAfter.vdd, unitBefore.vdd);
  EXPECT_EQ(unitAfter.vpp, unitBefore.vpp);
  EXPECT_EQ(unitAfter.PartName(), unitBefore.PartName());
}

}  // namespace
}  // namespace ordevan::ui::testing
