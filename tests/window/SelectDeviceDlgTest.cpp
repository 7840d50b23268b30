/*
 * Checks device selection first in the dialog alone and then through the main window's command. In
 * the dialog each list fills from the row picked in the one before it, and a choice is the three
 * row numbers together, so {0, 0, 3} is the fourth product of the first core of the first
 * manufacturer. The window tests either replace the dialog with a canned answer or open the real
 * one. Where a real dialog runs, the step that ends it is queued on a timer beforehand, since the
 * call does not return until the dialog closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "catalogue/DeviceSelectionHandlers.h"
#include "window/CSelectDeviceDlg.h"
#include "WindowFixture.h"

namespace ordevan::ui::testing {
namespace {

// Finds a list by its object name, "list_" and the control id, and gives null when no child
// carries that name.
QListWidget* List(CSelectDeviceDlg& dlg, int id) {
  return dlg.findChild<QListWidget*>(QStringLiteral("list_%1").arg(id));
}

// Texts come back untrimmed, so comparisons also cover the blanks that pad the catalogue names.
QStringList Items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

TEST(SelectDeviceDlg, ListsFillAndClearAsTheOperatorWalksTheCatalogue) {
  CSelectDeviceDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "Select Device");
  QListWidget* m = List(dlg, CSelectDeviceDlg::kManufacturerList);
  QListWidget* c = List(dlg, CSelectDeviceDlg::kCoreList);
  QListWidget* p = List(dlg, CSelectDeviceDlg::kProductList);
  ASSERT_TRUE(m && c && p);
  EXPECT_EQ(Items(m), QStringList({"  Samsung    ", "  Fujitsu    "}));
  EXPECT_EQ(m->currentRow(), -1);
  EXPECT_EQ(c->count(), 0);

  // Setting the current row emits the same change signal as a pick by the operator, and that
  // signal fills the next list.
  m->setCurrentRow(0);
  EXPECT_EQ(c->count(), 7);
  EXPECT_EQ(p->count(), 0);
  c->setCurrentRow(0);
  // More than three rows are needed before item(3) may be dereferenced.
  ASSERT_GT(p->count(), 3);
  EXPECT_EQ(p->item(3)->text().trimmed(), "S3F94C8");
  EXPECT_FALSE(dlg.Chosen());  // a core alone chooses nothing
  p->setCurrentRow(3);
  ASSERT_TRUE(dlg.Chosen());
  EXPECT_EQ(*dlg.Chosen(), (DeviceChoice{0, 0, 3}));

  // Another manufacturer empties both lists below it and forgets the product.
  m->setCurrentRow(1);
  EXPECT_EQ(Items(c), QStringList({"FM3 Family  "}));
  EXPECT_EQ(p->count(), 0);
  EXPECT_FALSE(dlg.Chosen());
  c->setCurrentRow(0);
  EXPECT_EQ(p->count(), 1);
}

// A manufacturer alone is not a device, so OK must end like Cancel: Run gives no choice and the
// result is Rejected.
TEST(SelectDeviceDlg, OkWithoutAProductClosesAsCancel) {
  CSelectDeviceDlg dlg;
  List(dlg, CSelectDeviceDlg::kManufacturerList)->setCurrentRow(0);
  QTimer::singleShot(0, &dlg, [&] { dlg.findChild<QPushButton*>("button_1")->click(); });
  EXPECT_FALSE(dlg.Run());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST(SelectDeviceDlg, DoubleClickOnAProductIsOk) {
  CSelectDeviceDlg dlg;
  List(dlg, CSelectDeviceDlg::kManufacturerList)->setCurrentRow(0);
  List(dlg, CSelectDeviceDlg::kCoreList)->setCurrentRow(0);
  QListWidget* p = List(dlg, CSelectDeviceDlg::kProductList);
  QTimer::singleShot(0, &dlg, [&] {
    p->setCurrentRow(2);
    // The signal is emitted directly instead of simulating the mouse, so row 2 has to be made
    // current first for the dialog to have a product to return.
    emit p->itemDoubleClicked(p->item(2));
  });
  const auto chosen = dlg.Run();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (DeviceChoice{0, 0, 2}));
}

class DeviceSelectorTest : public WindowTest {};

TEST_F(DeviceSelectorTest, SelectorShowsTheItemTextWithFiveBlankSeparators) {
  dialogs_.selectDevice = [](QWidget*) { return std::optional<DeviceChoice>({0, 0, 3}); };
  Action(command_id::kSelectDevice)->trigger();
  auto* combo = Frame().Selector(1446);
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->currentIndex(), 0);
  // "Samsung" is followed by nine blanks: four that pad the catalogue name and the five of the
  // separator.
  EXPECT_TRUE(combo->itemText(0).startsWith("  Samsung         "));
  EXPECT_TRUE(combo->itemText(0).contains("     S3F94C8"));
  // Both voltage selectors follow the device without being touched.
  EXPECT_EQ(Frame().Selector(1448)->currentText(), "5.0V");
  EXPECT_EQ(Frame().Selector(1449)->currentText(), "11.0V");
}

// An empty answer stands for both cases, as Run returns the same for Cancel and for OK without a
// product. The counter proves the dialog was asked for, so the unchanged state is not just a
// command that never ran.
TEST_F(DeviceSelectorTest, CancelOrNoProductChangesNothing) {
  int asked = 0;
  dialogs_.selectDevice = [&](QWidget*) {
    ++asked;
    return std::optional<DeviceChoice>();
  };
  Action(command_id::kSelectDevice)->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "ListDevCombo.cvx"));
  EXPECT_TRUE(Con().Frame().deviceList.empty());
  EXPECT_EQ(Frame().Selector(1446)->count(), 0);
}

// Select Device opens on the device chosen last (the selector's), else on the unit's own; with
// neither, on nothing.
TEST_F(DeviceSelectorTest, SelectDeviceOpensOnTheCurrentDevice) {
  std::optional<DeviceChoice> shown;
  QString focus;
  // Opens the real dialog, notes its choice and focus before rejecting it, and leaves `shown`
  // empty if nothing was preselected. The timer fires inside the dialog's own event loop, so both
  // values are ready when Dispatch returns.
  const auto open = [&] {
    shown.reset();
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<CSelectDeviceDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      shown = dlg->Chosen();
      focus = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
      dlg->reject();
    });
    Frame().Dispatch(command_id::kSelectDevice);
  };
  open();
  EXPECT_FALSE(shown);

  SelectDevice(Con(), DeviceChoice{0, 0, 3});
  open();
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (DeviceChoice{0, 0, 3}));
  // With a device preselected the focus starts in the product list, not in the manufacturer list.
  EXPECT_EQ(focus, QStringLiteral("list_%1").arg(CSelectDeviceDlg::kProductList));

  // No entry chosen in the selector: the device the unit reported.
  Con().Frame().deviceSelection = -1;
  // The unit's device is known only by its display name, which has to be looked up to get the
  // three rows.
  Form().settingDevice = "MB9AF132K/L";
  open();
  EXPECT_EQ(shown, ChoiceByDisplayName("MB9AF132K/L"));
}

}  // namespace
}  // namespace ordevan::ui::testing
