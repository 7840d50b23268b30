/*
 * Drives the dump dialog over a model connected to a simulated unit, and checks its controls,
 * page, layout and traffic. The fixture fills the unit's buffer, connects, opens the model and
 * then clears the unit's record, in that order, so a test sees just the requests its own actions
 * cause. A click or Enter passes from the dialog through the model to the unit, and the answer
 * comes back as table text. Requests() reads the unit's end of that path, so what is shown and
 * what was asked for are checked separately.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <vector>

#include "dump/DumpData.h"
#include "window/CDumpDataDlg.h"
#include "link/Packet.h"
#include "support/SimConsole.h"

namespace ordevan::ui::testing {
namespace {

using ordevan::testing::SimConsole;

struct DumpDlgTest : ::testing::Test {
  void SetUp() override {
    std::vector<uint8_t> bytes(0x400);
    // Mixing in the address above the low byte makes pages differ at the same offset: 0x000 holds
    // 0x00 but 0x100 holds 0x01. A page read from the wrong address therefore shows in the table.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i ^ (i >> 8));
    s.Sim().WriteBuffer(0, bytes);
    ASSERT_TRUE(s.Connect());
    model.Open();
    // Drops whatever connecting and opening sent, so the exact request list in ButtonsGoToTheModel
    // starts with its first click.
    s.Sim().ClearRecord();
  }

  std::vector<std::pair<std::string, uint32_t>> Requests() {
    std::vector<std::pair<std::string, uint32_t>> out;
    // The address is the little-endian 32-bit value at byte 10 of the received packet; the pairs
    // keep the order of arrival.
    for (const auto& f : s.Sim().Received()) out.emplace_back(f.keyword, GetLe32(&f.bytes[10]));
    return out;
  }

  SimConsole s;
  // Must stay below s: members are built in declaration order, and this initialiser calls s.Con().
  DumpDataModel model{s.Con()};
};

TEST_F(DumpDlgTest, HoldsItsControls) {
  CDumpDataDlg dlg(model);
  EXPECT_EQ(dlg.objectName(), "dialog_136");
  EXPECT_EQ(dlg.windowTitle(), "Dump Data");
  ASSERT_EQ(dlg.Table()->objectName(), "grid_1153");
  const struct {
    int id;
    const char* text;
    bool checkable;
  } buttons[] = {{1150, "<<", false},
                 {1149, ">>", false},
                 {1018, "Set", false},
                 {1211, "Buffer Memory", true},
                 {1201, "Device <Socket #1>", true},
                 {1, "EXIT", false}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.id);
    QPushButton* button = dlg.Button(b.id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), b.text);
    EXPECT_EQ(button->isCheckable(), b.checkable);
  }
  EXPECT_TRUE(dlg.Button(1018)->isDefault());
  EXPECT_TRUE(dlg.Button(1211)->isChecked());
  EXPECT_FALSE(dlg.Button(1201)->isChecked());

  QLineEdit* address = dlg.AddressBox();
  EXPECT_EQ(address->objectName(), "edit_1151");
  EXPECT_EQ(address->text(), "000000");
  EXPECT_EQ(address->maxLength(), 8);
  EXPECT_EQ(address->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  address->clear();
  // Nine keys against a limit of eight: the final 3 is dropped and the letters come out as
  // capitals.
  QTest::keyClicks(address, QStringLiteral("abcdef123"));
  EXPECT_EQ(address->text(), "ABCDEF12");
}

TEST_F(DumpDlgTest, ShowsTheModelsPage) {
  CDumpDataDlg dlg(model);
  QTableWidget* t = dlg.Table();
  ASSERT_EQ(t->rowCount(), 16);
  ASSERT_EQ(t->columnCount(), 16);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "00");
  EXPECT_EQ(t->horizontalHeaderItem(15)->text(), "0F");
  EXPECT_EQ(t->horizontalHeaderItem(3)->textAlignment(), int(Qt::AlignCenter));
  EXPECT_EQ(t->verticalHeaderItem(0)->text(), "000000");
  EXPECT_EQ(t->verticalHeaderItem(15)->text(), "0000F0");
  EXPECT_EQ(t->item(1, 2)->text(), "12");  // byte 0x12
  const int dpi = dlg.logicalDpiX();
  EXPECT_EQ(t->columnWidth(5), TwipsToPixels(400, dpi));
  EXPECT_EQ(t->verticalHeader()->width(), TwipsToPixels(1000, dpi));
  // An inch is 1440 twips, so at 96 dots per inch the result is 96 pixels.
  EXPECT_EQ(TwipsToPixels(1440, 96), 96);
}

// Every cell of the page and every label in view, with no scroll bar, at the window's own size;
// the window resizes, the table follows and the buttons stay beside it.
TEST_F(DumpDlgTest, ShowsAWholePageAtItsDefaultSizeAndResizes) {
  CDumpDataDlg dlg(model);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTableWidget* t = dlg.Table();
  // Cell positions below are relative to the viewport, the part of the table without headers and
  // scroll bars, so a cell fits when its far edge is within this size.
  const QSize viewport = t->viewport()->size();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(t->rowViewportPosition(i), 0);
    EXPECT_LE(t->rowViewportPosition(i) + t->rowHeight(i), viewport.height());
    EXPECT_GE(t->columnViewportPosition(i), 0);
    EXPECT_LE(t->columnViewportPosition(i) + t->columnWidth(i), viewport.width());
  }
  EXPECT_FALSE(t->verticalScrollBar()->isVisible());
  EXPECT_FALSE(t->horizontalScrollBar()->isVisible());

  EXPECT_NE(dlg.minimumSize(), dlg.maximumSize());
  const QSize table = t->size();
  const QRect exit = dlg.Button(dump::kExit)->geometry();
  dlg.resize(dlg.size() + QSize(120, 90));
  // Lets the pending resize and layout events run before the geometry is read again.
  QCoreApplication::processEvents();
  // The table takes the whole growth in both directions, while the button keeps its size and stays
  // to the right of the table.
  EXPECT_EQ(t->size(), table + QSize(120, 90));
  EXPECT_EQ(dlg.Button(dump::kExit)->size(), exit.size());
  EXPECT_GT(dlg.Button(dump::kExit)->mapTo(&dlg, QPoint(0, 0)).x(), t->geometry().right());
  // Smaller than a page is allowed too; the table scrolls then.
  EXPECT_LT(dlg.minimumSizeHint().height(), table.height());
}

TEST_F(DumpDlgTest, ButtonsGoToTheModel) {
  CDumpDataDlg dlg(model);
  dlg.show();
  int afterReads = 0;
  dlg.SetAfterEachRead([&] { ++afterReads; });

  dlg.Button(1149)->click();  // ">>"
  EXPECT_EQ(dlg.AddressBox()->text(), "00000100");
  EXPECT_EQ(dlg.Table()->verticalHeaderItem(0)->text(), "000100");
  EXPECT_EQ(dlg.Table()->item(0, 0)->text(), "01");

  dlg.AddressBox()->clear();
  // The box keeps the exact address, padded to eight digits, but rows start on multiples of 16:
  // 0x2F4 is shown and requested from 0x2F0.
  QTest::keyClicks(dlg.AddressBox(), QStringLiteral("2f4"));
  QTest::keyClick(dlg.AddressBox(), Qt::Key_Return);  // Enter is "Set"
  EXPECT_EQ(dlg.AddressBox()->text(), "000002F4");
  EXPECT_EQ(dlg.Table()->verticalHeaderItem(0)->text(), "0002F0");

  dlg.Button(1201)->click();  // the device, at the typed address
  EXPECT_TRUE(dlg.Button(1201)->isChecked());
  // A page back subtracts 0x100 from the typed address, not from the row start: 0x2F4 becomes
  // 0x1F4, and the request goes out for 0x1F0.
  dlg.Button(1150)->click();  // "<<"
  EXPECT_EQ(dlg.AddressBox()->text(), "000001F4");

  // One request per action, in order; switching to the device reads the same page again under the
  // other keyword.
  EXPECT_EQ(Requests(), (std::vector<std::pair<std::string, uint32_t>>{{"DUMPBUFFER", 0x100},
                                                                       {"DUMPBUFFER", 0x2F0},
                                                                       {"DUMPDEVICE", 0x2F0},
                                                                       {"DUMPDEVICE", 0x1F0}}));
  EXPECT_EQ(afterReads, 4);

  // A bad address: the typed text stays, the button pressed stays pressed, nothing is sent.
  s.Sim().ClearRecord();
  // G is not a hex digit, so the press on the buffer button fails before any request, and the
  // table keeps the page from 0x1F0.
  dlg.AddressBox()->setText(QStringLiteral("12G4"));
  dlg.Button(1211)->click();
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(dlg.AddressBox()->text(), "12G4");
  EXPECT_TRUE(dlg.Button(1211)->isChecked());
  EXPECT_EQ(dlg.Table()->verticalHeaderItem(0)->text(), "0001F0");
  // A fatal check, because back() on an empty list is undefined.
  ASSERT_FALSE(s.Ui().Messages().empty());
  EXPECT_EQ(s.Ui().Messages().back().text, "Error Address");

  dlg.Button(1)->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace ordevan::ui::testing
