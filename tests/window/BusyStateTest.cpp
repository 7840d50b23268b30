// The window while the unit works: visibly busy, closing refused with a reason, and the two
// transfers that can stop (Download, Read Buffer) stopped with Abort at their next block.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DuringCommand.h"
#include "SimWindowFixture.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

using ordevan::testing::ReadAll;

class BusyStateTest : public SimWindowTest {
 protected:
  // Counts the frames the simulator has received of one kind; an empty keyword matches every frame
  // of that kind. The tests use it both as the trigger for a probe and as the final count.
  int Received(unitsim::FrameKind kind, const std::string& keyword = {}) {
    int n = 0;
    for (const auto& f : sim_.Received()) {
      if (f.kind == kind && (keyword.empty() || f.keyword == keyword)) ++n;
    }
    return n;
  }

  // A device, the example file over a range of many blocks, and the range downloaded.
  void Prepare(const char* end) {
    // Answers the device dialog in advance, since the toolbar click below would otherwise open the
    // real one.
    dialogs_.selectDevice = [](QWidget*) { return ChoiceByDisplayName("MB9AF132K/L"); };
    ClickToolbarButton(Frame().SelectorToolbar(), command_id::kSelectDevice);
    dialogs_.dataFile = [](QWidget*) {
      return std::optional<QString>(QString::fromStdString(kDemoHex));
    };
    Key(Qt::Key_O, Qt::ControlModifier);
    View().Edit(ctl::kEndAddress)->setText(QString::fromLatin1(end));
    // Both results are dropped on purpose: reading them uses up what the preparation produced, so
    // that the exact comparisons in the tests see their own operation and nothing earlier.
    NewLogLines();
    NewKeywords();
  }
};

TEST_F(BusyStateTest, DuringASlowReplyTheWindowLooksBusyAndNamesTheOperation) {
  Connect();
  // Holds the reply to VERIFY back for 300 ms, which keeps the command running long enough for the
  // probe to look at the window.
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["VERIFY"].delayMs = 300; });
  // Each flag, and the cursor, starts at the opposite of what is expected below, so a value the
  // probe failed to fill in cannot pass as a correct one.
  struct Seen {
    bool viewEnabled = true, programEnabled = true, selectorEnabled = true, abortShown = true;
    bool closed = true;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QString activity, afterClose;
  } seen;
  // The condition is true from the start, so the probe needs no particular frame to have arrived.
  // It stores what it sees, and the checks follow after the command.
  DuringCommand probe(Frame(), [] { return true; }, [&] {
    seen.viewEnabled = View().isEnabled();
    seen.programEnabled = Frame().Action(command_id::kProgram)->isEnabled();
    seen.selectorEnabled = Frame().Selector(command_id::kVddSelector)->isEnabled();
    seen.abortShown = Frame().AbortButton()->isVisible();
    seen.cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                 : Qt::ArrowCursor;
    // Read before close() is tried, because the refused close adds its reason to the same pane.
    seen.activity = Frame().ActivityPane()->text();
    seen.closed = Frame().close();
    seen.afterClose = Frame().ActivityPane()->text();
  });
  Key(Qt::Key_F6);
  ASSERT_TRUE(probe.Ran());
  EXPECT_FALSE(seen.viewEnabled);
  EXPECT_FALSE(seen.programEnabled);
  EXPECT_FALSE(seen.selectorEnabled);
  EXPECT_FALSE(seen.abortShown);  // Verify cannot be interrupted, and the pane says so
  EXPECT_EQ(seen.cursor, Qt::WaitCursor);
  EXPECT_EQ(seen.activity, QStringLiteral("Verify runs; it cannot be interrupted"));
  EXPECT_FALSE(seen.closed);
  EXPECT_EQ(seen.afterClose, QStringLiteral("Verify runs; it cannot be interrupted; the window "
                                            "stays open until it has ended"));
  // Afterwards everything is the operator's again.
  EXPECT_TRUE(Frame().isVisible());
  EXPECT_TRUE(View().isEnabled());
  EXPECT_TRUE(Frame().Action(command_id::kProgram)->isEnabled());
  EXPECT_TRUE(Frame().Selector(command_id::kVddSelector)->isEnabled());
  // Qt keeps override cursors on a stack, so a null pointer shows that each one set was also
  // restored.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Frame().ActivityPane()->text(), QStringLiteral("Verify: all 8 sockets passed"));
}

TEST_F(BusyStateTest, AbortStopsADownloadWithItsStopBlockAndItsFailureLines) {
  Connect();
  // The end address is inclusive: 0 to 0x3FFF is 16384 bytes, which makes 512 bytes a block.
  Prepare("00003FFF");  // 32 blocks
  QString activity;
  DuringCommand abort(Frame(),
                      [&] { return Received(unitsim::FrameKind::kBlock, "DOWNLOAD") >= 1; }, [&] {
                        activity = Frame().ActivityPane()->text();
                        QToolButton* button = Frame().AbortButton();
                        // An ASSERT in a lambda leaves the lambda only. The click is then skipped,
                        // the download runs to its end and the checks below fail as well.
                        ASSERT_TRUE(button->isVisible());
                        QTest::mouseClick(button, Qt::LeftButton);
                      });
  Key(Qt::Key_F4);
  ASSERT_TRUE(abort.Ran());
  // Compares the beginning only, as the seconds gone depend on the machine's speed.
  EXPECT_TRUE(activity.startsWith(QStringLiteral("Download runs, 0:0"))) << activity.toStdString();
  EXPECT_EQ(NewLogLines(), (Lines{"Download..", "File Checksum..", "Fail!!", ""}));
  // DOWNLOAD alone: after a stop the window sends no further command of its own.
  EXPECT_EQ(NewKeywords(), Lines{"DOWNLOAD"});
  // The stop block may still be on its way to the unit when the command has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Received(unitsim::FrameKind::kStopBlock) == 1; }, 5000));
  EXPECT_EQ(Received(unitsim::FrameKind::kStopBlock), 1);
  // Fewer than all 32 blocks shows that the transfer was cut short, not merely reported as failed.
  EXPECT_LT(Received(unitsim::FrameKind::kBlock, "DOWNLOAD"), 32);
  EXPECT_TRUE(sim_.Violations().empty());
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Download: stopped; the unit's buffer holds an incomplete image"));
  EXPECT_FALSE(Frame().AbortButton()->isVisible());
  // The stop asked for that Download only: the next one goes through.
  Key(Qt::Key_F4);
  EXPECT_EQ(NewLogLines(), (Lines{"Download..", "Buffer Checksum...", "Success!!", ""}));
}

// Esc presses Abort, wherever the focus is in the main window; no other key gets through.
TEST_F(BusyStateTest, EscStopsADownloadAsAbortDoes) {
  Connect();
  Prepare("00003FFF");
  DuringCommand press(Frame(),
                      [&] { return Received(unitsim::FrameKind::kBlock, "DOWNLOAD") >= 1; }, [&] {
                        ASSERT_TRUE(Frame().AbortButton()->isVisible());
                        // The key goes to an edit field rather than to the button, which shows
                        // that Esc works without the focus on Abort.
                        QTest::keyClick(View().Edit(ctl::kEndAddress), Qt::Key_Escape);
                      });
  // Kept to show afterwards that the Esc sent to this field did not change its text.
  const QString end = View().Edit(ctl::kEndAddress)->text();
  Key(Qt::Key_F4);
  ASSERT_TRUE(press.Ran());
  EXPECT_EQ(NewLogLines(), (Lines{"Download..", "File Checksum..", "Fail!!", ""}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Received(unitsim::FrameKind::kStopBlock) == 1; }, 5000));
  EXPECT_LT(Received(unitsim::FrameKind::kBlock, "DOWNLOAD"), 32);
  EXPECT_EQ(View().Edit(ctl::kEndAddress)->text(), end);
  // Idle, Esc does nothing.
  NewKeywords();
  // The same key with no operation running: no keyword may reach the unit.
  Key(Qt::Key_Escape);
  EXPECT_EQ(NewKeywords(), Lines{});
}

TEST_F(BusyStateTest, AbortStopsReadBufferBetweenPagesAndTheOldFileStays) {
  Connect();
  Prepare("00003FFF");
  Key(Qt::Key_F4);  // the unit now reports 64 pages to read
  // Read Buffer takes its range from the unit, so the download must have arrived first. 16384
  // bytes in 64 pages makes 256 bytes a page.
  ASSERT_EQ(EditText(ctl::kSettingEnd), "00003FFF");
  const fs::path hex = dir_.Path() / "corvexa.hex";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the read begins.
  std::ofstream(hex, std::ios::binary) << "the last complete read";
  dialogs_.checkPassword = [](QWidget*, const PasswordPress& press) {
    std::string password = "SIMTEST";
    return press(password);
  };
  // Discards the log lines of the download above, which would otherwise precede those of Read
  // Buffer.
  NewLogLines();
  // The second READBUFFER packet is the trigger, so the stop comes after the reading has begun and
  // well before page 64.
  DuringCommand abort(Frame(),
                      [&] { return Received(unitsim::FrameKind::kPacket, "READBUFFER") >= 2; },
                      [&] { QTest::mouseClick(Frame().AbortButton(), Qt::LeftButton); });
  Key(Qt::Key_F12);
  ASSERT_TRUE(abort.Ran());
  EXPECT_EQ(NewLogLines(), (Lines{"Read Buffer Memory..", "Fail!!", ""}));
  EXPECT_LT(Received(unitsim::FrameKind::kPacket, "READBUFFER"), 64);
  EXPECT_EQ(ReadAll(hex), "the last complete read");
  // A stopped read must not leave a partial temporary file beside the old one either.
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Read Buffer: stopped; the file was left as it was"));
  EXPECT_EQ(Unit().idle, 1);
}

}  // namespace
}  // namespace ordevan::ui::testing
