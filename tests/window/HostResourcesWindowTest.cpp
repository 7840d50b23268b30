// The window and what it shares with the rest of the station: its program directory, the
// device list in it and its log file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowFixture.h"
#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "support/CatalogueFinder.h"
#include "support/LineCounter.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

// Answers every message box as soon as it is up, keeping its text.
class BoxAnswerer {
 public:
  // The timer has a zero interval, so it fires whenever an event loop is idle, including the
  // nested loop that a modal message box runs. That is how a box gets accepted while the code that
  // opened it is still waiting for the answer. The answerer must therefore exist before the step
  // that may raise a box.
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // An accepted box can still be the active modal widget at the next tick, and its text must
      // not be kept twice. The QPointer turns null when the box is deleted, so a later box at the
      // same address still counts as new.
      if (!box || box == answered_) return;
      answered_ = box;
      texts_ << box->text();
      box->accept();
    });
    timer_.start(0);
  }
  const QStringList& Texts() const { return texts_; }

 private:
  QTimer timer_;
  QPointer<QMessageBox> answered_;
  QStringList texts_;
};

// Lets everything posted so far run, message boxes included.
void Settle() {
  // One pass handles what is pending, but a handler may post more work, such as a message box that
  // is to appear later. Repeated passes let such chains run out, and the fixed number keeps a zero
  // timer from holding the test here for ever.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class HostResourcesWindowTest : public WindowTest {};

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(HostResourcesWindowTest, ASecondWindowOnTheSameDirectoryIsRefusedAndDoesNotOpen) {
  BoxAnswerer boxes;
  StartOptions options;
  // The fixture's own window already holds this directory, which makes the second instance the one
  // to be refused.
  options.dataDir = dir_.Path().string();
  options.ports = "";
  OrdevanApp second;
  QString error;
  EXPECT_FALSE(second.InitInstance(options, &error));
  const std::string directory = dir_.WithSeparator();
  EXPECT_NE(error.toStdString().find("The program directory " + directory + " is in use"),
            std::string::npos)
      << error.toStdString();
  // No Settle is needed here: the box was raised and accepted inside InitInstance.
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_NE(boxes.Texts()[0].toStdString().find(directory), std::string::npos);
  EXPECT_NE(boxes.Texts()[0].toStdString().find("--data-dir"), std::string::npos);
  EXPECT_FALSE(second.Frame().isVisible());
  EXPECT_TRUE(Frame().isVisible()) << "the first window goes on";
}

TEST_F(HostResourcesWindowTest, ADeviceListThatCannotBeWrittenSelectsAndSendsNothing) {
  Start(true);
  // An earlier run chose S3F94C8; this one has selected nothing yet.
  ASSERT_TRUE(SaveDeviceList(dir_.Path(), ordevan::testing::ChoiceNamed("S3F94C8")));
  LoadDeviceList(Con());
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  const DeviceChoice chosen = ordevan::testing::ChoiceNamed("S3F4A0K");
  dialogs_.selectDevice = [chosen](QWidget*) { return std::optional<DeviceChoice>(chosen); };
  const fs::path list = dir_.Path() / "ListDevCombo.cvx";
  // The bytes from before the refused choice; the failed save must leave the earlier list exactly
  // as it was.
  const std::vector<uint8_t> listBefore = ReadAll(list);
  // Root cannot write a file where a directory stands.
  fs::create_directories(dir_.Path() / "ListDevCombo.cvx.tmp" / "keep");
  ordevan::testing::LineCounter line;
  // Attached only after USB Connect, so the count below covers the Select Device command alone and
  // not the traffic of connecting.
  Con().Port().SetObserver(&line);

  BoxAnswerer boxes;
  Frame().RefreshCommandStates();
  Action(command_id::kSelectDevice)->trigger();
  Settle();

  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_NE(boxes.Texts()[0].toStdString().find("The device list " + list.string() +
                                                " could not be written."),
            std::string::npos)
      << boxes.Texts()[0].toStdString();
  EXPECT_EQ(line.BytesWritten(), 0u) << "nothing is sent to the unit";
  // The observer is a local of this test, while the port belongs to the fixture's console and
  // outlives it, so it is detached before the test ends.
  Con().Port().SetObserver(nullptr);
  // Here -1 means no selection, so neither the refused S3F4A0K nor the saved S3F94C8 has become
  // the current device.
  EXPECT_EQ(Con().Frame().deviceSelection, -1);
  EXPECT_EQ(Frame().Selector(1446)->currentIndex(), -1);
  EXPECT_EQ(ReadAll(list), listBefore);
}

TEST(WindowLogFile, AFailedWriteIsToldOnceInAMessageBox) {
  // On Linux this device can be opened for writing, but each write fails with "No space left on
  // device". The log therefore opens normally and InitInstance succeeds; only the writes go wrong.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  ordevan::testing::TempDir dir;
  StartOptions options;
  options.dataDir = dir.Path().string();
  options.ports = "";
  options.logFile = "/dev/full";
  OrdevanApp app;
  QString error;
  ASSERT_TRUE(app.InitInstance(options, &error)) << error.toStdString();
  BoxAnswerer boxes;
  // No port to scan: each USB Connect logs its connection error.
  for (int i = 0; i < 3; ++i) {
    app.Frame().Action(command_id::kUsbConnect)->trigger();
    // Settling in each round gives a repeated box the chance to appear and be counted.
    Settle();
  }
  // The failed file does not stop the log in the window: the text is 32 characters long, so three
  // rounds must leave exactly 96.
  EXPECT_EQ(app.GetConsole().Form().logText.size(),
            3 * std::string("  ** Connection Error!! **  \r\n\r\n").size());
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts()[0].startsWith(
      QStringLiteral("The log file /dev/full could not be written.\nNo space left on device")))
      << boxes.Texts()[0].toStdString();
}

}  // namespace
}  // namespace ordevan::ui::testing
