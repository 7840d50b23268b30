// File Open's file types in the window: the data files by their names (S-records and ELF
// among them) read by what they hold, and any file as a binary image; the status bar names the
// format a file was read as, or why it was refused.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "SimWindowFixture.h"
#include "WindowFixture.h"
#include "imagefiles/HexImage.h"
#include "window/WindowDialogs.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

// 16 bytes at 0x10 under the name "app", counted and ended.
const std::string kSRecords =
    "S0060000617070B8\r\n"
    "S11300100102030405060708090A0B0C0D0E0F1054\r\n"
    "S5030001FB\r\n"
    "S9030000FC\r\n";

class DataFileTypesTest : public WindowTest {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string Image() {
    std::ifstream in(dir_.Path() / "corvexa.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  QString Status() { return Frame().ActivityPane()->text(); }

  // File Open through the window's own dialog, choosing `file` under the file type `filter`.
  void OpenWith(const std::string& file, const char* filter) {
    ModalAnswerer modals;
    QStringList filters;
    modals.Expect(QStringLiteral("dialog_file_open"), [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      filters = dialog->nameFilters();
      dialog->selectNameFilter(QString::fromLatin1(filter));
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();
    });
    Activate();
    QTest::keyClick(&Frame(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(modals.Seen(), QStringList{"dialog_file_open"});
    EXPECT_EQ(filters, (QStringList{QString::fromLatin1(kDataFilesFilter),
                                    QString::fromLatin1(kAllFilesFilter),
                                    QString::fromLatin1(kBinaryImageFilter)}));
  }
};

TEST_F(DataFileTypesTest, TheFileTypeDecidesWhetherTheContentIsRead) {
  const std::string file = Write("app.s19", kSRecords);
  OpenWith(file, kDataFilesFilter);
  EXPECT_EQ(Unit().image.format, DataFileFormat::kSRecord);
  EXPECT_EQ(Image(), std::string(16, '\xFF') + std::string("\x01\x02\x03\x04\x05\x06\x07\x08"
                                                           "\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10",
                                                           16));
  EXPECT_EQ(Status(), QStringLiteral("File Open: read as Motorola S-records, named \"app\""));

  OpenWith(file, kBinaryImageFilter);
  EXPECT_EQ(Unit().image.format, DataFileFormat::kBinary);
  EXPECT_EQ(Image(), kSRecords);
  EXPECT_EQ(Status(), QStringLiteral("File Open: read as a binary image"));
}

TEST_F(DataFileTypesTest, TheStatusBarSaysWhyAFileWasRefused) {
  std::string bad = kSRecords;
  bad.replace(bad.find("54\r\n"), 2, "55");
  const fs::path big = dir_.Path() / "big.bin";
  Write("big.bin", "x");
  fs::resize_file(big, kMaxImageBytes + 1);  // sparse
  const struct {
    std::string file;
    QString status;
  } cases[] = {
      {Write("bad.s19", bad), QStringLiteral("File Open: the file is refused as Motorola "
                                             "S-records: record 2: its checksum does not hold")},
      {big.string(), QStringLiteral("File Open: the file is 67108865 bytes long, more than the "
                                    "largest image of 64 MiB (addresses 00000000 to 03FFFFFF)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = QString::fromStdString(c.file);
    dialogs_.dataFile = [&](QWidget*) { return std::optional<ChosenDataFile>(file); };
    Activate();
    QTest::keyClick(&Frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(Unit().image.imageFilePath.empty());
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
