// What the operator typed into the form's boxes is what the commands act on, whichever way the
// command is given.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>

#include "SimWindowFixture.h"
#include "firmware/CarriedImages.h"

namespace ordevan::ui::testing {
namespace {

class TypedFormValuesTest : public SimWindowTest {
 protected:
  void Type(int id, const QString& text) {
    QLineEdit* box = View().Edit(id);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    ASSERT_EQ(box->text(), text);
  }
};

// The upgrade word typed as the start address starts the firmware upgrade in place of Program:
// no PROGRAM, no counters, no log line of the Program run.
TEST_F(TypedFormValuesTest, TheUpgradeWordTypedAsStartAddressMakesProgramUpgradeTheFirmware) {
  // The upgrade of a build without the maker's firmware stops at its first step, with a box
  // that says nothing went to the unit: the sign that the upgrade, not Program, ran.
  if (!ApplicationImageIsStandIn()) GTEST_SKIP() << "built with the maker's firmware";
  const struct {
    const char* way;
    std::function<void()> program;
  } ways[] = {
      {"toolbar", [this] { ClickToolbarButton(Frame().MainToolbar(), command_id::kProgram); }},
      {"F5", [this] { Key(Qt::Key_F5); }},
      {"menu", [this] { ClickMenuItem(1, command_id::kProgram); }},
  };
  Connect();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    ModalAnswerer modals;
    QStringList boxes;
    modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
    Type(ctl::kStartAddress, QStringLiteral("WOLMK"));
    way.program();
    ASSERT_EQ(boxes.size(), 1) << modals.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("This console was built without the maker's firmware")))
        << boxes[0].toStdString();
    EXPECT_EQ(NewKeywords(), Lines{});
    EXPECT_EQ(NewLogLines(), Lines{});
    EXPECT_EQ(Unit().idle, 1);
  }
  // Any other text programs as usual.
  Type(ctl::kStartAddress, QStringLiteral("0"));
  Key(Qt::Key_F5);
  const Lines keywords = NewKeywords();
  ASSERT_FALSE(keywords.empty());
  EXPECT_EQ(keywords.front(), "PROGRAM");
}

}  // namespace
}  // namespace ordevan::ui::testing
