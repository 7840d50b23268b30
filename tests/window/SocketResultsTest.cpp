// The end of a socket operation as the operator sees it from across the bench: numbered
// boxes coloured by the unit's failure mask, one large verdict, the failed sockets named in the
// status bar, and a unit that stopped answering told apart from eight bad parts.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "DuringCommand.h"
#include "SimWindowFixture.h"
#include "window/ResultPanel.h"
#include "window/ResultPresentation.h"

namespace ordevan::ui::testing {
namespace {

// The colour a box is filled with, taken beside its text where only the background shows.
QColor Fill(QWidget* box) {
  const QImage picture = box->grab().toImage();
  return picture.pixelColor(picture.width() / 10, picture.height() / 2);
}

bool Reddish(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool Greenish(const QColor& c) { return c.green() > c.red() + 20 && c.green() > c.blue() + 20; }
bool White(const QColor& c) { return c.red() > 245 && c.green() > 245 && c.blue() > 245; }

class SocketResultsTest : public SimWindowTest {
 protected:
  QString Verdict() { return Frame().Results()->Verdict()->text(); }
  QString Activity() {
    return Frame().ActivityPane()->isVisible() ? Frame().ActivityPane()->text() : QString();
  }
  QWidget* Box(int socket) { return View().Edit(ctl::kSocket1 + socket - 1); }
};

TEST_F(SocketResultsTest, AVerifyThatFailsTwoSocketsShowsThemInEveryWay) {
  Connect();
  sim_.MutateFaults([](unitsim::Faults& f) { f.verifyMask = 0x24; });  // sockets 3 and 6
  Key(Qt::Key_F6);
  // The boxes keep their texts; colour and frame come from the mask.
  EXPECT_EQ(SocketBoxes(), (Lines{"Success", "Success", "Fail", "Success", "Success", "Fail",
                                  "Success", "Success"}));
  for (int socket = 1; socket <= 8; ++socket) {
    SCOPED_TRACE(socket);
    const bool failed = socket == 3 || socket == 6;
    EXPECT_EQ(View().MarkOf(socket), failed ? SocketMark::kFail : SocketMark::kPass);
    const QColor fill = Fill(Box(socket));
    EXPECT_TRUE(failed ? Reddish(fill) : Greenish(fill)) << fill.name().toStdString();
    // Beside the colour, the weight of the text tells a failure.
    EXPECT_EQ(Box(socket)->font().bold() || Box(socket)->styleSheet().contains("bold"), failed);
    QLabel* number = View().Label(ctl::kSocketNumber1 + socket - 1);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text(), QString::number(socket));
    EXPECT_TRUE(number->isVisible());
    EXPECT_GT(number->font().pointSizeF(), View().font().pointSizeF());
  }
  EXPECT_EQ(Verdict(), QStringLiteral("\u2718 FAIL 2"));
  EXPECT_TRUE(Reddish(Frame().Results()->Verdict()->grab().toImage().pixelColor(4, 4)));
  EXPECT_EQ(Activity(), QStringLiteral("Verify: sockets 3 and 6 failed"));
  // The log says it too, after the operation's own lines.
  EXPECT_EQ(NewLogLines(), (Lines{" [  Verify  ] ", "   complete!!", "", "sockets 3 and 6 failed"}));

  // The next Verify passes everywhere.
  sim_.MutateFaults([](unitsim::Faults& f) { f.verifyMask = 0; });
  Key(Qt::Key_F6);
  for (int socket = 1; socket <= 8; ++socket) {
    EXPECT_EQ(View().MarkOf(socket), SocketMark::kPass) << socket;
    EXPECT_TRUE(Greenish(Fill(Box(socket)))) << socket;
  }
  EXPECT_EQ(Verdict(), QStringLiteral("\u2714 PASS"));
  EXPECT_EQ(Activity(), QStringLiteral("Verify: all 8 sockets passed"));
  EXPECT_EQ(NewLogLines(), (Lines{" [  Verify  ] ", "   complete!!", ""}));

  // A checksum shows the socket labels again: the marks go with the results they stood for.
  Key(Qt::Key_F9);
  EXPECT_EQ(SocketBoxes()[0], "Socket #1");
  for (int socket = 1; socket <= 8; ++socket) {
    EXPECT_EQ(View().MarkOf(socket), SocketMark::kNotRun) << socket;
    EXPECT_TRUE(White(Fill(Box(socket)))) << socket;
  }
  EXPECT_EQ(Verdict(), QStringLiteral("NOT RUN"));
}

// The unit dropped off the line: the boxes say "Fail" as they always did, but no part was found
// bad, and the window says so.
TEST_F(SocketResultsTest, AUnitThatStopsAnsweringIsNoReplyNotEightBadParts) {
  Connect();
  // Program waits a second for its first answer (Verify would wait ten).
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].hangUp = true; });
  Key(Qt::Key_F5);
  EXPECT_EQ(SocketBoxes(), Lines(8, "Fail"));
  for (int socket = 1; socket <= 8; ++socket) {
    EXPECT_EQ(View().MarkOf(socket), SocketMark::kUnknown) << socket;
    EXPECT_FALSE(Reddish(Fill(Box(socket)))) << socket;
  }
  // The line hung up: once the operation has ended the verdict says the unit is gone.
  EXPECT_EQ(Verdict(), QStringLiteral("\u26A0 UNIT GONE"));
  EXPECT_TRUE(Frame().Results()->Caption()->text().contains(QStringLiteral("hung up")))
      << Frame().Results()->Caption()->text().toStdString();
  EXPECT_TRUE(Activity().startsWith(QStringLiteral("Program: no reply from the unit")))
      << Activity().toStdString();
}

// While any command runs the last result no longer stands: the marks go and the verdict names
// the command with its time so far. USB Disconnect leaves the verdict saying the unit is gone.
TEST_F(SocketResultsTest, NoResultStandsWhileTheNextCommandRunsOrOnceTheUnitIsGone) {
  Connect();
  sim_.MutateFaults([](unitsim::Faults& f) { f.verifyMask = 0x24; });
  Key(Qt::Key_F6);
  ASSERT_EQ(View().MarkOf(3), SocketMark::kFail);
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["CHECKSUM"].delayMs = 50; });
  std::vector<SocketMark> marks;
  QString during;
  {
    DuringCommand look(Frame(), [] { return true; }, [&] {
      for (int socket = 1; socket <= 8; ++socket) marks.push_back(View().MarkOf(socket));
      during = Verdict();
    });
    Key(Qt::Key_F10);  // Device Checksum
    ASSERT_TRUE(look.Ran());
  }
  EXPECT_EQ(marks, std::vector<SocketMark>(8, SocketMark::kNotRun));
  EXPECT_TRUE(during.startsWith(QStringLiteral("Device Checksum\u2026 0:0"))) << during.toStdString();
  EXPECT_EQ(Verdict(), QStringLiteral("NOT RUN"));
  EXPECT_EQ(Frame().Results()->Caption()->text(), Activity());

  Frame().Dispatch(command_id::kUsbDisconnect);
  EXPECT_EQ(Verdict(), QStringLiteral("\u26A0 UNIT GONE"));
  EXPECT_TRUE(Frame().Results()->Caption()->text().contains(QStringLiteral("disconnected")));
}

}  // namespace
}  // namespace ordevan::ui::testing
