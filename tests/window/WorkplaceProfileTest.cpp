// The workplace between runs: the main window comes back where and as large as it was closed,
// File Open starts in the folder of the last file opened, the dump window keeps its size; and
// nothing else goes into the profile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "SimWindowFixture.h"
#include "WindowFixture.h"
#include "window/WorkplaceProfile.h"
#include "dump/DumpData.h"
#include "window/CDumpDataDlg.h"

namespace ordevan::ui::testing {
namespace {

// Changes something in a window, then opens it again and checks what was remembered. State travels
// through QSettings: calling Start again destroys the application object and builds a new one,
// which stands for the next run of the program. Modal dialogs block the key press that opens them,
// so their answers are registered with ModalAnswerer beforehand.
const QString kExamples = QStringLiteral(ORDEVAN_SOURCE_DIR "/examples");

// Checks one direction only: a key outside workplace::Keys() fails, but a listed key that is
// absent does not.
void ExpectOnlyTheWorkplaceInTheProfile() {
  const QStringList keys = QSettings().allKeys();
  for (const QString& key : keys) {
    EXPECT_TRUE(workplace::Keys().contains(key)) << key.toStdString();
  }
}

TEST_F(WindowTest, TheWindowComesBackWhereAndAsLargeAsItWasClosed) {
  const QSize fitted = Frame().size();
  Frame().setGeometry(QRect(QPoint(20, 30), fitted + QSize(40, 20)));
  // Lets pending move and resize events run first, so that closedAt holds the geometry the window
  // really has.
  QCoreApplication::processEvents();
  const QRect closedAt = Frame().geometry();
  ASSERT_TRUE(Frame().close());

  Start(false);
  EXPECT_EQ(Frame().geometry(), closedAt);
  ExpectOnlyTheWorkplaceInTheProfile();
}

TEST_F(WindowTest, AWindowNeverClosedOpensFittedToTheForm) {
  const QSize fitted = Frame().size();
  // The resize alone must leave no trace, since only closing the window stores its size.
  Frame().resize(fitted + QSize(40, 20));
  Start(false);  // the first window went without being closed
  EXPECT_EQ(Frame().size(), fitted);
}

TEST_F(WindowTest, FileOpenStartsInTheFolderOfTheLastFileOpened) {
  QStringList startedIn;
  // Opens the dialog with Ctrl+O, notes its starting folder, then picks the given file, or cancels
  // if the name is empty.
  const auto fileOpen = [&](const QString& choose) {
    ModalAnswerer modals;
    modals.Expect(QStringLiteral("dialog_file_open"), [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      startedIn << QDir(dialog->directory()).canonicalPath();
      if (choose.isEmpty()) {
        dialog->reject();
      } else {
        dialog->selectFile(choose);
        // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call
        // still reaches the override.
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    Activate();
    QTest::keyClick(&Frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(modals.Seen(), QStringList{"dialog_file_open"});
  };
  fileOpen(kExamples + QStringLiteral("/demo.hex"));
  ASSERT_NE(Form().logText.find("OK!!"), std::string::npos) << Form().logText;
  // The three entries of startedIn are before any file was opened, later in the same run, and
  // after a restart.
  fileOpen(QString());
  Start(false);
  fileOpen(QString());
  const QString examples = QDir(kExamples).canonicalPath();
  ASSERT_EQ(startedIn.size(), 3);
  EXPECT_NE(startedIn[0], examples);
  EXPECT_EQ(startedIn[1], examples);
  EXPECT_EQ(startedIn[2], examples);
  // The folder, never the file.
  for (const QString& key : QSettings().allKeys()) {
    EXPECT_FALSE(QSettings().value(key).toString().contains(QStringLiteral("demo.hex")));
  }
  ExpectOnlyTheWorkplaceInTheProfile();
}

class DumpWindowSizeTest : public SimWindowTest {};

TEST_F(DumpWindowSizeTest, TheDumpWindowOpensAsLargeAsItWasLeft) {
  Connect();
  QList<QSize> openedAt;
  const auto openDump = [&](QSize leaveAt) {
    ModalAnswerer modals;
    modals.Expect(QStringLiteral("dialog_136"), [&](QWidget* w) {
      auto* dlg = qobject_cast<CDumpDataDlg*>(w);
      ASSERT_NE(dlg, nullptr);
      openedAt << dlg->size();
      // A default QSize is invalid and means that the window is left as it opened.
      if (leaveAt.isValid()) dlg->resize(leaveAt);
      QTest::mouseClick(dlg->Button(dump::kExit), Qt::LeftButton);
    });
    Key(Qt::Key_F11);
    EXPECT_EQ(modals.Seen(), QStringList{"dialog_136"});
  };
  openDump(QSize());
  ASSERT_EQ(openedAt.size(), 1);
  // The second opening still shows the first size and is then enlarged by 60 by 40, which the
  // third has to show.
  const QSize larger = openedAt[0] + QSize(60, 40);
  openDump(larger);
  openDump(QSize());
  ASSERT_EQ(openedAt.size(), 3);
  EXPECT_EQ(openedAt[1], openedAt[0]);  // left as it opened
  EXPECT_EQ(openedAt[2], larger);
  ExpectOnlyTheWorkplaceInTheProfile();
}

}  // namespace
}  // namespace ordevan::ui::testing
