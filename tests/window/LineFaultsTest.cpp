// The line misbehaving under the window: a unit that drops off the line, and one that floods
// it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <string>

#include "FloodingPeer.h"
#include "SimWindowFixture.h"
#include "window/ResultPanel.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kGenerousMs = 10000;

const int kExecutionIds[] = {command_id::kDownload,       command_id::kProgram,        command_id::kVerify,
                             command_id::kErase,          command_id::kBlankCheck,     command_id::kDeviceChecksum,
                             command_id::kBufferChecksum, command_id::kDump,           command_id::kReadBuffer};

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
           Unit().connected == 0;
  }
};

TEST_F(HangUpTest, TheWindowShowsAHangUpAtOnceAndConnectFindsTheUnitAgain) {
  Connect();
  ASSERT_EQ(Frame().ConnectionPane()->text().toStdString(), Port().string());
  sim_.HangUp();
  // Nothing to click: the window follows the line by itself.
  EXPECT_TRUE(QTest::qWaitFor([this] { return ShowsDisconnected(); }, kGenerousMs));
  EXPECT_EQ(NewLogLines(), (Lines{" * Ordevan is disconnected *", ""}));
  EXPECT_EQ(Frame().Results()->Verdict()->text(), QStringLiteral("\u26A0 UNIT GONE"));

  Replug();
  ClickToolbarButton(Frame().MainToolbar(), command_id::kUsbConnect);
  EXPECT_EQ(NewLogLines(),
            (Lines{" * Ordevan is connected *", "     Firmware Version : 1.22 ", ""}));
  EXPECT_EQ(NewKeywords(), Lines{"GETINFO"});
  EXPECT_EQ(Unit().connected, 1);
  EXPECT_EQ(Frame().ConnectionPane()->text().toStdString(), Port().string());
  EXPECT_TRUE(Frame().Action(command_id::kDownload)->isEnabled());
}

// An operation runs out its own waits; the hang-up shows once it has ended.
TEST_F(HangUpTest, AHangUpDuringProgramShowsWhenProgramEnds) {
  Connect();
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].hangUp = true; });
  Key(Qt::Key_F5);
  EXPECT_EQ(NewLogLines(), (Lines{" [  PROGRAM  ] ", "Fail!!", "", "", " * Ordevan is disconnected *", ""}));
  EXPECT_TRUE(ShowsDisconnected());
  EXPECT_EQ(Unit().idle, 1);

  Replug();
  Key(Qt::Key_F5);  // disabled: nothing runs
  EXPECT_EQ(NewLogLines(), Lines{});
  ClickToolbarButton(Frame().MainToolbar(), command_id::kUsbConnect);
  EXPECT_EQ(Unit().connected, 1);
}

// Watches the message boxes: how many were open at once, and closes each once the flood is
// over.
class BoxWatcher {
 public:
  explicit BoxWatcher(const FloodingPeer& peer) : peer_(peer) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  int MostOpenAtOnce() const { return most_; }
  const QStringList& Closed() const { return closed_; }

 private:
  void Look() {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++open;
    }
    most_ = std::max(most_, open);
    if (!peer_.Done()) return;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      closed_ << box->text();
      box->accept();
    }
  }

  const FloodingPeer& peer_;
  QTimer timer_;
  int most_ = 0;
  QStringList closed_;
};

class FloodTest : public ::testing::Test {
 protected:
  void TearDown() override { app_.reset(); }
  ordevan::testing::TempDir dir_;
  std::unique_ptr<OrdevanApp> app_;
};

TEST_F(FloodTest, AUnitFloodingTheLineOpensOneBuffFullBoxAtATime) {
  FloodingPeer peer(512 * 1024);
  ASSERT_FALSE(peer.Path().empty());
  StartOptions options;
  options.dataDir = dir_.Path().string();
  options.ports = peer.Path();
  app_ = std::make_unique<OrdevanApp>();
  ASSERT_TRUE(app_->InitInstance(options));
  BoxWatcher boxes(peer);
  app_->Frame().Dispatch(command_id::kUsbConnect);
  ASSERT_EQ(app_->GetConsole().Unit().connected, 1) << app_->GetConsole().Form().logText;
  peer.Flood();
  // Until the flood is over, the line is quiet, and every message has been shown and closed.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return peer.Done() && !app_->GetConsole().Port().InputPending() &&
               app_->Ui().WatchMessagesInFlight() == 0;
      },
      60000));
  EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
  ASSERT_FALSE(boxes.Closed().isEmpty());
  for (const QString& text : boxes.Closed()) EXPECT_EQ(text, QStringLiteral("buff full"));
  // The window is still the operator's.
  app_->Frame().Dispatch(command_id::kUsbDisconnect);
  EXPECT_EQ(app_->GetConsole().Unit().connected, 0);
  EXPECT_EQ(app_->Frame().ConnectionPane()->text(), QStringLiteral("Disconnected"));
}

}  // namespace
}  // namespace ordevan::ui::testing
