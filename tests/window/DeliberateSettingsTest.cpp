// Settings change only when the operator means it: a closed selector ignores the wheel, the
// arrow and paging keys and typed letters; an opened list still chooses. After every GETINFO a
// Setting Information box that differs from what the window shows is highlighted, with both
// values in its tooltip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <string>

#include "SelectorPicking.h"
#include "SimWindowFixture.h"
#include "catalogue/DeviceListFile.h"
#include "support/CatalogueFinder.h"

namespace ordevan::ui::testing {
namespace {

class DeliberateSettingsTest : public RecentDevicesWindowTest {
 protected:
  // Shows a selection without running any handler, as GETINFO and the device selection do.
  void ShowSelection(int id, int index) {
    FrameState& frame = Con().Frame();
    if (id == command_id::kDeviceSelector) frame.deviceSelection = index;
    if (id == command_id::kVddSelector) frame.vddSelection = index;
    if (id == command_id::kVppSelector) frame.vppSelection = index;
    Con().ShowFrameValues();
  }

  QLineEdit* Box(int id) { return View().Edit(id); }

  // The box's face beside its text: white unless it is highlighted.
  static bool LooksWhite(QLineEdit* box) {
    const QImage face = box->grab().toImage();
    const QRgb p = face.pixel(int(6 * face.devicePixelRatio()), face.height() / 2);
    return qRed(p) >= 245 && qGreen(p) >= 245 && qBlue(p) >= 245;
  }
};

void Wheel(QComboBox* combo, int notches) {
  const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
  QWheelEvent event(at, combo->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(combo, &event);
}

TEST_F(DeliberateSettingsTest, ClosedSelectorsIgnoreTheWheelTheArrowsAndTypedLetters) {
  Connect();
  const struct {
    const char* what;
    std::function<void(QComboBox*)> act;
  } gestures[] = {
      {"wheel up", [](QComboBox* c) { Wheel(c, 1); }},
      {"wheel down", [](QComboBox* c) { Wheel(c, -1); }},
      {"Up", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Up); }},
      {"Down", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Down); }},
      {"Page Up", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_PageUp); }},
      {"Page Down", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_PageDown); }},
      {"Home", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Home); }},
      {"End", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_End); }},
      {"a typed digit", [](QComboBox* c) { QTest::keyClicks(c, QStringLiteral("5")); }},
      {"a typed letter", [](QComboBox* c) { QTest::keyClicks(c, QStringLiteral("s")); }},
  };
  for (int id : {command_id::kDeviceSelector, command_id::kVddSelector, command_id::kVppSelector}) {
    QComboBox* combo = Selector(id);
    ASSERT_GE(combo->count(), 2) << id;
    // From both ends of the list, so that every gesture could have moved it.
    for (int start : {0, combo->count() - 1}) {
      for (const auto& g : gestures) {
        SCOPED_TRACE(std::to_string(id) + " from " + std::to_string(start) + ", " + g.what);
        ShowSelection(id, start);
        combo->setFocus();
        g.act(combo);
        EXPECT_EQ(combo->currentIndex(), start);
        EXPECT_FALSE(combo->view()->window()->isVisible());
        EXPECT_EQ(NewKeywords(), Lines{});
        EXPECT_EQ(NewLogLines(), Lines{});
      }
    }
  }
}

// Alt+Down, Alt+Up and Space open the list (F4 stays Download's key); in it the arrows move and
// Enter takes the entry, which goes to the unit at once.
TEST_F(DeliberateSettingsTest, AnOpenedListStillChooses) {
  Connect();
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } openers[] = {{"Alt+Down", Qt::Key_Down, Qt::AltModifier},
                 {"Alt+Up", Qt::Key_Up, Qt::AltModifier},
                 {"Space", Qt::Key_Space, Qt::NoModifier}};
  QComboBox* vdd = Selector(command_id::kVddSelector);
  for (const auto& o : openers) {
    SCOPED_TRACE(o.what);
    const int from = vdd->currentIndex() == 0 ? 0 : 1;
    const int to = 1 - from;
    vdd->setFocus();
    QTest::keyClick(vdd, o.key, o.modifiers);
    QAbstractItemView* list = vdd->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, to > from ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(vdd->currentIndex(), to);
    EXPECT_EQ(NewKeywords(), (Lines{"SETINFO", "GETINFO"}));
    EXPECT_EQ(sim_.State().vdd, to == 0 ? 33 : 50);
  }
}

// VDD 5.0V lifts a VPP below 4.4V in the window but sends only the VDD: the unit keeps its VPP,
// and the VPP box says so until a VPP is sent.
TEST_F(DeliberateSettingsTest, TheUnitsOtherVppIsHighlightedUntilAVppIsSent) {
  Connect();
  const int boxes[] = {ctl::kSettingDevice, ctl::kSettingStart, ctl::kSettingEnd,
                       ctl::kSettingChecksum, ctl::kSettingVdd, ctl::kSettingVpp};
  const auto expectOnly = [&](int highlighted) {
    for (int id : boxes) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Box(id)->toolTip().isEmpty(), id != highlighted);
      EXPECT_EQ(LooksWhite(Box(id)), id != highlighted);
    }
  };
  expectOnly(0);  // nothing selected yet: nothing to differ from

  PickFromList(Selector(command_id::kVddSelector), 0);  // 3.3V
  PickFromList(Selector(command_id::kVppSelector), 3);  // 3.6V
  ASSERT_EQ(sim_.State().vpp, 36);
  expectOnly(0);

  NewKeywords();
  PickFromList(Selector(command_id::kVddSelector), 1);  // 5.0V, and the window's VPP goes to 5.0V
  ASSERT_EQ(NewKeywords(), (Lines{"SETINFO", "GETINFO"}));
  ASSERT_EQ(Selector(command_id::kVppSelector)->currentText(), QStringLiteral("5.0V"));
  ASSERT_EQ(sim_.State().vpp, 36);
  EXPECT_EQ(EditText(ctl::kSettingVpp), "3.6");  // the box keeps the unit's value
  expectOnly(ctl::kSettingVpp);
  const QString tip = Box(ctl::kSettingVpp)->toolTip();
  EXPECT_TRUE(tip.contains(QStringLiteral("3.6"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("5.0V"))) << tip.toStdString();

  PickFromList(Selector(command_id::kVppSelector), 18);  // 5.1V
  ASSERT_EQ(sim_.State().vpp, 51);
  expectOnly(0);
}

// A file loaded but not yet downloaded: the unit's data range and checksum are not the file's.
TEST_F(DeliberateSettingsTest, AFileNotYetDownloadedIsHighlightedUntilTheDownload) {
  Connect();
  PickFromList(Selector(command_id::kDeviceSelector), 0);
  ASSERT_EQ(sim_.State().PartName(), "S3F94C8");
  dialogs_.dataFile = [](QWidget*) {
    return std::optional<QString>(QStringLiteral(ORDEVAN_SOURCE_DIR "/examples/demo.hex"));
  };
  Key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_FALSE(EditText(ctl::kChecksum).empty()) << Form().logText;
  EXPECT_FALSE(Box(ctl::kSettingChecksum)->toolTip().isEmpty());
  EXPECT_FALSE(LooksWhite(Box(ctl::kSettingChecksum)));
  EXPECT_FALSE(Box(ctl::kSettingEnd)->toolTip().isEmpty());
  EXPECT_TRUE(Box(ctl::kSettingDevice)->toolTip().isEmpty());

  Key(Qt::Key_F4);
  ASSERT_EQ(EditText(ctl::kSettingChecksum), EditText(ctl::kChecksum)) << Form().logText;
  for (int id : {ctl::kSettingDevice, ctl::kSettingStart, ctl::kSettingEnd, ctl::kSettingChecksum,
                 ctl::kSettingVdd, ctl::kSettingVpp}) {
    EXPECT_TRUE(Box(id)->toolTip().isEmpty()) << id;
    EXPECT_TRUE(LooksWhite(Box(id))) << id;
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
