// The main form: every control with its id, text, place and kind, and how the boxes behave.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "WindowFixture.h"
#include "window/CMelvanView.h"

namespace ordevan::ui::testing {
namespace {

// Selects the checks a control gets. Address is an editable box of at most eight characters;
// ReadOnly and White both refuse typing, but White must also have the colours of an input box and
// ReadOnly must not. HiddenCheck is a check box that exists on the form without being visible.
enum Kind { Log, Label, Address, ReadOnly, White, Check, HiddenCheck, Button };

// Place and size are in dialog units, not pixels. A zero w means that the size is not compared, as
// for the labels that take their size from their text.
struct Expected {
  const char* name;
  Kind kind;
  const char* text;
  int x, y, w, h;
};

// Also the complete list of the form's controls: the start-up test compares its length with the
// number of child widgets, so a control added to the form needs a row here.
const Expected kControls[] = {
    {"edit_1000", Log, "", 3, 4, 119, 166},
    {"label_1007", Label, "Start Address", 134, 14, 0, 0},
    {"edit_1010", Address, "", 180, 13, 48, 12},
    {"label_1008", Label, "End Address", 134, 27, 0, 0},
    {"edit_1011", Address, "", 180, 26, 48, 12},
    {"label_1009", Label, "Checksum", 134, 40, 0, 0},
    {"edit_1012", ReadOnly, "", 180, 39, 48, 12},
    {"label_1184", Label, "Device", 134, 76, 0, 0},
    {"edit_1190", White, "", 180, 74, 48, 12},
    {"label_1187", Label, "Start Address", 134, 92, 0, 0},
    {"edit_1191", White, "", 180, 90, 48, 12},
    {"label_1189", Label, "End Address", 134, 108, 0, 0},
    {"edit_1192", White, "", 180, 106, 48, 12},
    {"label_1185", Label, "Checksum", 134, 123, 0, 0},
    {"edit_1193", White, "", 180, 122, 48, 12},
    {"label_1186", Label, "VDD(V)", 134, 139, 0, 0},
    {"edit_1194", White, "", 180, 138, 48, 12},
    {"label_1188", Label, "VPP(V)", 134, 155, 0, 0},
    {"edit_1195", White, "", 180, 154, 48, 12},
    {"label_1171", Label, "Success Num", 243, 14, 0, 0},
    {"edit_1174", White, "", 290, 13, 48, 12},
    {"label_1172", Label, "Fail Num", 243, 27, 0, 0},
    {"edit_1175", White, "", 290, 26, 48, 12},
    // "&": the button's Alt letter.
    {"button_1149", Button, "&Clear Count", 242, 41, 95, 12},
    {"check_1210", Check, "Key Lock", 247, 70, 41, 8},
    {"button_1151", Button, "Pass&word Change", 242, 81, 95, 12},
    {"check_1013", Check, "Auto Chip Erase", 247, 109, 64, 8},
    {"check_1001", Check, "Auto Verification", 247, 119, 65, 8},
    {"check_1002", Check, "Auto Blank Checking", 247, 129, 78, 8},
    {"check_1003", Check, "Auto Read Protection", 247, 139, 81, 9},
    {"check_1004", Check, "Auto JTAG Protection", 247, 149, 76, 8},
    {"check_1006", Check, "SMART Option", 247, 159, 60, 8},
    {"check_1005", HiddenCheck, "Auto Hard Lock", 284, 121, 58, 8},
    {"edit_1176", White, "Socket #1", 15, 185, 60, 12},
    {"edit_1177", White, "Socket #2", 100, 185, 60, 12},
    {"edit_1178", White, "Socket #3", 185, 185, 60, 12},
    {"edit_1179", White, "Socket #4", 270, 185, 60, 12},
    {"edit_1180", White, "Socket #5", 15, 204, 60, 12},
    {"edit_1181", White, "Socket #6", 100, 204, 60, 12},
    {"edit_1182", White, "Socket #7", 185, 204, 60, 12},
    {"edit_1183", White, "Socket #8", 270, 204, 60, 12},
    // Each socket's number beside its box.
    {"label_1301", Label, "1", 5, 185, 9, 12},
    {"label_1302", Label, "2", 90, 185, 9, 12},
    {"label_1303", Label, "3", 175, 185, 9, 12},
    {"label_1304", Label, "4", 260, 185, 9, 12},
    {"label_1305", Label, "5", 5, 204, 9, 12},
    {"label_1306", Label, "6", 90, 204, 9, 12},
    {"label_1307", Label, "7", 175, 204, 9, 12},
    {"label_1308", Label, "8", 260, 204, 9, 12},
};

// Both colours must match, so a white box with grey text does not count as white.
bool IsWhite(const QWidget* w) {
  return w->palette().color(QPalette::Base) == QColor(QRgb(0xFFFFFF)) &&
         w->palette().color(QPalette::Text) == QColor(QRgb(0x000000));
}

TEST_F(WindowTest, EveryControlHasItsIdTextPlaceAndKindAtStartUp) {
  // Converts the table's dialog units to pixels for the form's own character size, which keeps the
  // expected places independent of the font.
  const DialogUnits& u = View().Units();
  for (const Expected& e : kControls) {
    SCOPED_TRACE(e.name);
    QWidget* w = View().findChild<QWidget*>(QString::fromLatin1(e.name));
    // Fatal, because the checks that follow dereference the widget.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos(), QPoint(u.X(e.x), u.Y(e.y)));
    if (e.w) {
      EXPECT_EQ(w->height(), u.Y(e.h));
      // Check boxes may grow to fit their text on a wider font, never shrink.
      if (e.kind == Check || e.kind == HiddenCheck) {
        EXPECT_GE(w->width(), u.X(e.w));
      } else {
        EXPECT_EQ(w->width(), u.X(e.w));
      }
    }
    // Asks whether the control would show if the form were shown, so the answer does not depend on
    // the window itself being on screen.
    EXPECT_EQ(w->isVisibleTo(&View()), e.kind != HiddenCheck);
    const QString text = QString::fromLatin1(e.text);
    switch (e.kind) {
      case Log: {
        auto* log = qobject_cast<QPlainTextEdit*>(w);
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(log->isReadOnly());
        EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_TRUE(IsWhite(log));
        EXPECT_TRUE(log->toPlainText().isEmpty());
        break;
      }
      case Label: {
        auto* label = qobject_cast<QLabel*>(w);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        // The size hint is the room the text needs; a narrower label would cut it off even with
        // the right text and place.
        EXPECT_GE(label->width(), label->sizeHint().width()) << "label clipped";
        break;
      }
      case Address:
      case ReadOnly:
      case White: {
        auto* edit = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), text);
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(edit->isReadOnly(), e.kind != Address);
        // Only the two address boxes and the white boxes look like input boxes.
        if (e.kind != Address) {
          // An equality, so it works both ways: a White box must look like an input box and a
          // ReadOnly box must not.
          EXPECT_EQ(IsWhite(edit), e.kind == White);
        }
        if (e.kind == Address) {
          EXPECT_EQ(edit->maxLength(), 8);
        }
        break;
      }
      case Check:
      case HiddenCheck: {
        auto* box = qobject_cast<QCheckBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), text);
        EXPECT_FALSE(box->isChecked());
        EXPECT_GE(box->width(), box->sizeHint().width()) << "check box text clipped";
        break;
      }
      case Button: {
        auto* button = qobject_cast<QPushButton*>(w);
        ASSERT_NE(button, nullptr);
        // The text includes the "&" that marks the Alt letter, so moving that letter fails here
        // too.
        EXPECT_EQ(button->text(), text);
        break;
      }
    }
  }
  // Nothing beyond the table (besides the six group boxes) sits on the form.
  int controls = 0;
  // Looks at direct children only, so the inner widgets of the log, such as its scroll bars, are
  // not counted.
  for (QObject* child : View().children()) {
    if (child->isWidgetType() && !qobject_cast<QGroupBox*>(child)) ++controls;
  }
  EXPECT_EQ(controls, int(std::size(kControls)));
}

TEST_F(WindowTest, GroupBoxesFrameTheirControls) {
  const struct {
    const char* title;
    int x, y, w, h;
  } groups[] = {
      {"Data Information", 128, 4, 105, 54},
      {"Ordevan Setting Information", 128, 60, 104, 110},
      {"Program Count", 238, 4, 104, 54},
      {"Operation Option", 238, 60, 104, 37},
      {"Program Option", 238, 99, 104, 71},
      {"Socket State", 4, 173, 338, 51},
  };
  const auto boxes = View().findChildren<QGroupBox*>();
  ASSERT_EQ(boxes.size(), qsizetype(std::size(groups)));
  const DialogUnits& u = View().Units();
  for (const auto& g : groups) {
    SCOPED_TRACE(g.title);
    // Boxes are matched by title, so the order in which the form creates them does not matter.
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](QGroupBox* b) {
      return b->title() == QString::fromLatin1(g.title);
    });
    // Without this stop a missing title would lead to dereferencing the end iterator.
    ASSERT_NE(it, boxes.end());
    EXPECT_EQ((*it)->geometry(), u.Rect(g.x, g.y, g.w, g.h));
  }
  EXPECT_EQ(View().size(), QSize(u.X(346), u.Y(228)));
}

// A horizontal unit is a quarter of the character width and a vertical one an eighth of its
// height, each rounded to the nearest pixel. In the 346 row, 346 * 8 / 4 is 692 exactly, while 346
// * 14 / 8 is 605.5 and becomes 606.
TEST(DialogUnitsTest, QuarterCharacterAcrossEighthDownRounded) {
  const struct {
    int baseX, baseY, dlu, x, y;
  } cases[] = {
      {8, 16, 4, 8, 8},     // whole units
      {7, 14, 3, 5, 5},     // 5.25 and 5.25 round down
      {7, 14, 2, 4, 4},     // 3.5 rounds up
      {8, 14, 346, 692, 606},
      {9, 15, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const DialogUnits u{c.baseX, c.baseY};
    EXPECT_EQ(u.X(c.dlu), c.x) << c.baseX << " " << c.dlu;
    EXPECT_EQ(u.Y(c.dlu), c.y) << c.baseY << " " << c.dlu;
  }
}

TEST_F(WindowTest, AddressBoxTakesEightCharactersInCapitals) {
  QLineEdit* start = View().Edit(ctl::kStartAddress);
  start->setFocus();
  // The 9 is the ninth character and is dropped; the letters before it are turned into capitals.
  QTest::keyClicks(start, QStringLiteral("0000abcd9"));
  EXPECT_EQ(start->text(), QStringLiteral("0000ABCD"));
}

TEST_F(WindowTest, ReadOnlyBoxesRefuseTyping) {
  for (int id : {ctl::kChecksum, ctl::kSettingDevice, ctl::kSuccessNum, ctl::kSocket1}) {
    QLineEdit* edit = View().Edit(id);
    // The boxes are compared with their own earlier text because some do not start empty.
    const QString before = edit->text();
    QTest::keyClicks(edit, QStringLiteral("12"));
    EXPECT_EQ(edit->text(), before) << id;
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
