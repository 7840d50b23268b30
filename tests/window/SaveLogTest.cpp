// Save Log from the log pane's context menu: the whole log, byte for byte with its CR LF, into
// the file the operator names, whole or not at all; a file that cannot be written is told.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "SimWindowFixture.h"
#include "WindowFixture.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

using ordevan::testing::ReadAll;

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class SaveLogTest : public WindowTest {
 protected:
  // Right-clicks the log pane and picks the item of its context menu that reads `item`; the
  // texts of the menu's items come back.
  QStringList RightClickLogAndPick(const QString& item) {
    QStringList items;
    QPlainTextEdit* log = View().Log();
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        items << a->text();
        if (a->text() == item) chosen = a;
      }
      menu->close();
      if (chosen) chosen->trigger();
    });
    const QPoint at = log->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, log->viewport()->mapToGlobal(at));
    QApplication::sendEvent(log->viewport(), &event);
    QCoreApplication::processEvents();  // the save runs once the menu has gone
    return items;
  }

  // The operator's answer in the file dialog; nothing means Cancel.
  void Answer(std::optional<QString> path) {
    dialogs_.saveLogFile = [this, path](QWidget*) {
      ++dialogsOpened_;
      return path;
    };
  }

  // What the data directory holds, by name.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  int dialogsOpened_ = 0;
};

TEST_F(SaveLogTest, TheWholeLogGoesIntoTheFileNamed) {
  Con().AppendLog(" * Ordevan is connected *");
  Con().AppendLog("Fail!!\r\n");
  Con().AppendLog("Gr\xF6\xDF" "e");  // the unit's own bytes
  const fs::path file = dir_.Path() / "shift.log";
  WriteAll(file, std::string(4096, 'x'));  // an older, longer file
  const std::set<std::string> before = Listing();
  Answer(QString::fromStdString(file.string()));

  const QStringList items = RightClickLogAndPick(QStringLiteral("Save Log..."));
  EXPECT_TRUE(items.contains(QStringLiteral("Save Log..."))) << items.join(',').toStdString();
  // The pane's own items stay.
  EXPECT_GT(items.size(), 1);
  EXPECT_EQ(dialogsOpened_, 1);
  EXPECT_EQ(ReadAll(file), Form().logText);
  EXPECT_EQ(ReadAll(file), " * Ordevan is connected *\r\nFail!!\r\n\r\nGr\xF6\xDF" "e\r\n");
  // No temporary file left behind.
  EXPECT_EQ(Listing(), before);
}

TEST_F(SaveLogTest, CancelWritesNothing) {
  Con().AppendLog("line");
  const std::set<std::string> before = Listing();
  Answer(std::nullopt);
  RightClickLogAndPick(QStringLiteral("Save Log..."));
  EXPECT_EQ(dialogsOpened_, 1);
  EXPECT_EQ(Listing(), before);
}

// A place that cannot take the file: the operator is told where and why, and nothing there
// changes.
TEST_F(SaveLogTest, AFileThatCannotBeWrittenIsToldAndNothingChanges) {
  Con().AppendLog("line");
  const fs::path notADirectory = dir_.Path() / "plain";
  WriteAll(notADirectory, "keep");
  const fs::path aDirectory = dir_.Path() / "folder";
  fs::create_directory(aDirectory);
  const fs::path targets[] = {notADirectory / "shift.log", aDirectory,
                              dir_.Path() / "missing" / "shift.log"};
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    Answer(QString::fromStdString(target.string()));
    ModalAnswerer modals;
    QStringList texts;
    modals.Expect(QStringLiteral("message_box"), KeepText(texts));
    RightClickLogAndPick(QStringLiteral("Save Log..."));
    ASSERT_EQ(texts.size(), 1) << modals.Seen().join('|').toStdString();
    EXPECT_TRUE(texts[0].contains(QString::fromStdString(target.string())))
        << texts[0].toStdString();
    EXPECT_EQ(ReadAll(notADirectory), "keep");
    EXPECT_TRUE(fs::is_directory(aDirectory));
    EXPECT_TRUE(fs::is_empty(aDirectory));
    EXPECT_FALSE(fs::exists(dir_.Path() / "missing"));
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
