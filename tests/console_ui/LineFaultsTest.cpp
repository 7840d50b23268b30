// The line misbehaving under the window: a unit that drops off the line, and one that floods
// it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <filesystem>
#include <string>

#include "SimWindowFixture.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kGenerousMs = 10000;

const int kExecutionIds[] = {cmd::kDownload,       cmd::kProgram,        cmd::kVerify,
                             cmd::kErase,          cmd::kBlankCheck,     cmd::kDeviceChecksum,
                             cmd::kBufferChecksum, cmd::kDump,           cmd::kReadBuffer};

// The unit behind a link, as a cable brings it back behind the same port name.
class HangUpTest : public SimWindowTest {
 protected:
  void Configure(StartOptions& options) override {
    fs::create_symlink(sim_.SlavePath(), Port());
    options.ports = Port().string();
  }
  fs::path Port() const { return dir_.Path() / "unit"; }

  void Replug() {
    sim_.Stop();
    sim_.SetFaults({});
    ASSERT_TRUE(sim_.Start());
    sim_.ClearRecord();
    framesSeen_ = 0;
    fs::remove(Port());
    fs::create_symlink(sim_.SlavePath(), Port());
  }

  bool ShowsDisconnected() {
    for (int id : kExecutionIds) {
      if (Frame().Action(id)->isEnabled()) return false;
    }
    return Frame().ConnectionPane()->text() == QStringLiteral("Disconnected") &&
           Form().connected == 0;
  }
};

TEST_F(HangUpTest, TheWindowShowsAHangUpAtOnceAndConnectFindsTheUnitAgain) {
  Connect();
  ASSERT_EQ(Frame().ConnectionPane()->text().toStdString(), Port().string());
  sim_.HangUp();
  // Nothing to click: the window follows the line by itself.
  EXPECT_TRUE(QTest::qWaitFor([this] { return ShowsDisconnected(); }, kGenerousMs));
  EXPECT_EQ(NewLogLines(), (Lines{" * Ordevan is disconnected *", ""}));

  Replug();
  ClickToolbarButton(Frame().MainToolbar(), cmd::kUsbConnect);
  EXPECT_EQ(NewLogLines(),
            (Lines{" * Ordevan is connected *", "     Firmware Version : 1.22 ", ""}));
  EXPECT_EQ(NewKeywords(), Lines{"GETINFO"});
  EXPECT_EQ(Form().connected, 1);
  EXPECT_EQ(Frame().ConnectionPane()->text().toStdString(), Port().string());
  EXPECT_TRUE(Frame().Action(cmd::kDownload)->isEnabled());
}

// An operation runs out its own waits; the hang-up shows once it has ended.
TEST_F(HangUpTest, AHangUpDuringProgramShowsWhenProgramEnds) {
  Connect();
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].hangUp = true; });
  Key(Qt::Key_F5);
  EXPECT_EQ(NewLogLines(), (Lines{" [  PROGRAM  ] ", "Fail!!", "", "", " * Ordevan is disconnected *", ""}));
  EXPECT_TRUE(ShowsDisconnected());
  EXPECT_EQ(Form().idle, 1);

  Replug();
  Key(Qt::Key_F5);  // disabled: nothing runs
  EXPECT_EQ(NewLogLines(), Lines{});
  ClickToolbarButton(Frame().MainToolbar(), cmd::kUsbConnect);
  EXPECT_EQ(Form().connected, 1);
}

}  // namespace
}  // namespace ordevan::ui::testing
