// File and port names outside ASCII: the window shows them as the operator chose them, and
// the log file keeps the bytes the file system knows them by.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SimWindowFixture.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

using ordevan::testing::ReadAll;

class OperatorLogTest : public SimWindowTest {
 protected:
  void Configure(StartOptions& options) override {
    options.logFile = LogFile().string();
    // The unit behind a port name that is not ASCII either.
    fs::create_symlink(sim_.SlavePath(), PortLink());
    options.ports = PortLink().string();
  }
  fs::path LogFile() const { return dir_.Path() / "console.log"; }
  fs::path PortLink() const { return dir_.Path() / "Gerät-Ω"; }
};

TEST_F(OperatorLogTest, NonAsciiFileAndPortNamesShowAsChosen) {
  Connect();
  EXPECT_EQ(Frame().ConnectionPane()->text().toStdString(), PortLink().string());

  // As the file dialog hands it over.
  const QString chosen =
      QString::fromStdString(dir_.Path().string()) + QStringLiteral("/Prüfdaten €/Größe.hex");
  fs::create_directory(fs::path(chosen.toStdString()).parent_path());
  fs::copy_file(std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex",
                fs::path(chosen.toStdString()));
  dialogs_.dataFile = [&chosen](QWidget*) { return std::optional<QString>(chosen); };
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(NewLogLines(), (Lines{"File Open: ", chosen.toStdString(), "File Check..",
                                  "File Conversion..", "File Checksum..", "OK!!", ""}));
  EXPECT_EQ(EditText(ctl::kChecksum), "FE00");

  const std::string file = ReadAll(LogFile());
  EXPECT_NE(file.find("File Open: \r\n" + chosen.toStdString() + "\r\n"), std::string::npos) << file;
}

// Texts that are not UTF-8 are the unit's own single bytes and show byte for byte.
TEST(ShownText, ShowsUtf8DecodedAndAnythingElseByteForByte) {
  const struct {
    std::string bytes;
    QString shown;
  } cases[] = {
      {"corvexa.hex", QStringLiteral("corvexa.hex")},
      {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", QStringLiteral("Größe €")},
      {"\xE9t\xE9", QString::fromLatin1("\xE9t\xE9")},
      {"\xC3", QString::fromLatin1("\xC3")},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace ordevan::ui::testing
