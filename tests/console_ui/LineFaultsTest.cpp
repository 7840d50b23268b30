// The line misbehaving under the window: a unit that drops off the line, and one that floods
// it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SimWindowFixture.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

// Upper limit for waits on the window. qWaitFor returns as soon as its condition holds, so a
// passing run does not spend this time.
constexpr int kGenerousMs = 10000;

// Commands that must be disabled while no unit is connected; ShowsDisconnected looks at each of
// them.
const int kExecutionIds[] = {cmd::kDownload,       cmd::kProgram,        cmd::kVerify,
                             cmd::kErase,          cmd::kBlankCheck,     cmd::kDeviceChecksum,
                             cmd::kBufferChecksum, cmd::kDump,           cmd::kReadBuffer};

// The unit behind a link, as a cable brings it back behind the same port name.
class HangUpTest : public SimWindowTest {
 protected:
  // The console is given the link's name, not the terminal's. After a replug the link can point to
  // a new terminal while the configured port name stays the same.
  void Configure(StartOptions& options) override {
    fs::create_symlink(sim_.SlavePath(), Port());
    options.ports = Port().string();
  }
  fs::path Port() const { return dir_.Path() / "unit"; }

  // Brings the unit back without faults, so a hang-up planned for PROGRAM does not strike again.
  // The record and framesSeen_ are reset together, because the second is a position in the first.
  // The link is removed before it is made again, since create_symlink fails on an existing name.
  void Replug() {
    sim_.Stop();
    sim_.SetFaults({});
    ASSERT_TRUE(sim_.Start());
    sim_.ClearRecord();
    framesSeen_ = 0;
    fs::remove(Port());
    fs::create_symlink(sim_.SlavePath(), Port());
  }

  // Returns a bool instead of using EXPECT, so that qWaitFor can call it repeatedly while the
  // window is still changing. Commands, pane and connected flag must all agree.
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

  // The hang-up has already been logged, so the lines after this click must hold just the new
  // connection and no second disconnect message.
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
  // The line drops when PROGRAM arrives, while the operation is waiting for its reply.
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].hangUp = true; });
  Key(Qt::Key_F5);
  // Fail!! comes before the disconnect line: the operation finishes its own log entry first, and
  // then the window reacts to the lost line.
  EXPECT_EQ(NewLogLines(), (Lines{" [  PROGRAM  ] ", "Fail!!", "", "", " * Ordevan is disconnected *", ""}));
  EXPECT_TRUE(ShowsDisconnected());
  EXPECT_EQ(Form().idle, 1);

  Replug();
  Key(Qt::Key_F5);  // disabled: nothing runs
  EXPECT_EQ(NewLogLines(), Lines{});
  ClickToolbarButton(Frame().MainToolbar(), cmd::kUsbConnect);
  EXPECT_EQ(Form().connected, 1);
}

// A unit that answers GETINFO and, once told to, floods the line with a given number of bytes.
class FloodingPeer {
 public:
  // If no terminal can be had, Path() stays empty and no thread is started. The test checks the
  // path, and the destructor copes with the missing thread and descriptors.
  explicit FloodingPeer(std::size_t floodBytes) {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
    path_ = name;
    thread_ = std::thread([this, floodBytes] { Run(floodBytes); });
  }
  ~FloodingPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& Path() const { return path_; }
  void Flood() { flood_ = true; }
  bool Done() const { return done_; }

 private:
  void Run(std::size_t floodBytes) {
    std::vector<uint8_t> request;
    // Collects one request of 64 bytes, which may come in pieces. Each read asks for just the
    // bytes still missing, so with 40 received the next one takes at most 24.
    while (!stop_ && request.size() < 64) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buffer[64];
      const ssize_t n = read(master_, buffer, 64 - request.size());
      if (n > 0) request.insert(request.end(), buffer, buffer + n);
    }
    // The rest of the reply is zero, which includes the part name. The identifier and version have
    // to match, or the console would refuse the peer or start an upgrade.
    uint8_t info[64] = {'O', 'R', 'D', 'E', 'V', 'A', 'N', '-', 'Q'};
    info[10] = 0x01;  // firmware 1.22
    info[11] = 0x22;
    info[47] = 1;  // FPGA code present
    Write(info, sizeof info);
    while (!stop_ && !flood_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<uint8_t> chunk(4096, 'x');
    // Counts in whole chunks: the 512 * 1024 bytes of the test are 128 chunks of 4096. A size that
    // is no multiple would be rounded up.
    for (std::size_t sent = 0; !stop_ && sent < floodBytes; sent += chunk.size()) {
      Write(chunk.data(), chunk.size());
    }
    done_ = true;
  }
  // Continues after partial writes until all n bytes are out. The poll waits 10 ms at a time, so
  // stop_ is still noticed when the reader has stopped and the terminal is full.
  void Write(const uint8_t* bytes, std::size_t n) {
    for (std::size_t done = 0; !stop_ && done < n;) {
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t w = write(master_, bytes + done, n - done);
      if (w > 0) done += std::size_t(w);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread thread_;
  // The test's thread sets the first two flags and Run sets done_; each is read by the other side,
  // hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> flood_{false};
  std::atomic<bool> done_{false};
};

// Watches the message boxes: how many were open at once, and closes each once the flood is
// over.
class BoxWatcher {
 public:
  // The timer is served by Qt's event loop, including the one a modal box runs, so Look is called
  // while a box is open. The peer must outlive the watcher.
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
    // Boxes stay open until the flood is over. A second box opened meanwhile would stand beside
    // the first and be counted in most_.
    if (!peer_.Done()) return;
    // Closes one box per tick; if another one follows, a later tick finds it.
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
  // Ends the application before the fixture's temporary directory goes away.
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
  // Created after the application, because its timer needs Qt's event loop, and before connecting,
  // so that no box goes unseen.
  BoxWatcher boxes(peer);
  app_->Frame().Dispatch(cmd::kUsbConnect);
  ASSERT_EQ(app_->GetConsole().Form().connected, 1) << app_->GetConsole().Form().logText;
  peer.Flood();
  // Until the flood is over, the line is quiet, and every message has been shown and closed.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return peer.Done() && app_->GetConsole().Port().InputSettled() &&
               app_->Ui().WatchMessagesInFlight() == 0;
      },
      60000));
  EXPECT_EQ(boxes.MostOpenAtOnce(), 1);
  // Without this check, an empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(boxes.Closed().isEmpty());
  for (const QString& text : boxes.Closed()) EXPECT_EQ(text, QStringLiteral("buff full"));
  // The window is still the operator's.
  app_->Frame().Dispatch(cmd::kUsbDisconnect);
  EXPECT_EQ(app_->GetConsole().Form().connected, 0);
  EXPECT_EQ(app_->Frame().ConnectionPane()->text(), QStringLiteral("Disconnected"));
}

}  // namespace
}  // namespace ordevan::ui::testing
