// A whole operator session in the real window, driven the way the operator drives it: toolbar
// buttons, the menus, the function keys and the two modal dialogs, against a simulated unit
// this test owns, so that what the unit ended up holding can be checked as well.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DeviceListFile.h"
#include "window/CSelectDeviceDlg.h"
#include "console/Console.h"
#include "window/CMainFrame.h"
#include "window/CMelvanView.h"
#include "window/CommandTable.h"
#include "window/OrdevanApp.h"
#include "window/QtUi.h"
#include "dump/DumpData.h"
#include "window/CDumpDataDlg.h"
#include "SimWindowFixture.h"
#include "support/TempDir.h"
#include "unitsim/UnitSim.h"

namespace ordevan::ui::testing {
namespace {

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

class OperatorSessionTest : public SimWindowTest {
 protected:
  std::vector<uint8_t> ImageFile() {
    std::ifstream in(dir_.Path() / "corvexa.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

void ClickRow(QListWidget* list, int row) {
  ASSERT_NE(list, nullptr);
  ASSERT_LT(row, list->count());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

Lines All(const std::string& text) { return Lines(8, text); }

Lines SocketLabels() {
  Lines labels;
  for (int i = 1; i <= 8; ++i) labels.push_back("Socket #" + std::to_string(i));
  return labels;
}

// The page the dump window shows, as the bytes its cells spell.
std::vector<uint8_t> ShownPage(const CDumpDataDlg& dlg) {
  std::vector<uint8_t> page;
  const QTableWidget* t = dlg.Table();
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->columnCount(); ++c) {
      bool ok = false;
      const QTableWidgetItem* item = t->item(r, c);
      const int value = item ? item->text().toInt(&ok, 16) : -1;
      page.push_back(ok ? uint8_t(value) : uint8_t(0));
    }
  }
  return page;
}

TEST_F(OperatorSessionTest, ConnectSelectOpenDownloadProgramVerifyDumpDisconnect) {
  ModalAnswerer modals;
  // Select Device: Samsung, its first core, its fourth product (S3F94C8), then OK.
  modals.Expect(QStringLiteral("dialog_157"), [](QWidget* w) {
    auto* dlg = qobject_cast<CSelectDeviceDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    const auto list = [dlg](int id) {
      return dlg->findChild<QListWidget*>(QStringLiteral("list_%1").arg(id));
    };
    ClickRow(list(CSelectDeviceDlg::kManufacturerList), 0);
    ClickRow(list(CSelectDeviceDlg::kCoreList), 0);
    ClickRow(list(CSelectDeviceDlg::kProductList), 3);
    EXPECT_EQ(list(CSelectDeviceDlg::kProductList)->currentItem()->text().trimmed(), "S3F94C8");
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("button_1")), Qt::LeftButton);
  });
  // Dump: the buffer's first page, then the device in socket 1, then EXIT.
  std::vector<uint8_t> bufferPage, devicePage;
  QString firstRow;
  modals.Expect(QStringLiteral("dialog_136"), [&](QWidget* w) {
    auto* dlg = qobject_cast<CDumpDataDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    firstRow = dlg->Table()->verticalHeaderItem(0)->text();
    bufferPage = ShownPage(*dlg);
    QTest::mouseClick(dlg->Button(dump::kDeviceSource), Qt::LeftButton);
    devicePage = ShownPage(*dlg);
    QTest::mouseClick(dlg->Button(dump::kExit), Qt::LeftButton);
  });
  ASSERT_TRUE(NewLogLines().empty());

  // USB Connect from the main toolbar.
  ClickToolbarButton(Frame().MainToolbar(), command_id::kUsbConnect);
  EXPECT_EQ(NewLogLines(),
            (Lines{" * Ordevan is connected *", "     Firmware Version : 1.22 ", ""}));
  EXPECT_EQ(NewKeywords(), Lines{"GETINFO"});
  EXPECT_EQ(Frame().ConnectionPane()->text().toStdString(), sim_.SlavePath());
  for (int id : {command_id::kDownload, command_id::kProgram, command_id::kVerify, command_id::kDump}) {
    EXPECT_TRUE(Frame().Action(id)->isEnabled()) << id;
  }

  // Select Device from the selector toolbar, answered in the real dialog.
  ClickToolbarButton(Frame().SelectorToolbar(), command_id::kSelectDevice);
  EXPECT_EQ(modals.Seen(), QStringList{"dialog_157"});
  EXPECT_TRUE(NewLogLines().empty());
  EXPECT_EQ(NewKeywords(), (Lines{"SETINFO", "GETINFO"}));
  EXPECT_TRUE(Frame().Selector(command_id::kDeviceSelector)->currentText().endsWith("     S3F94C8"));
  EXPECT_EQ(Frame().Selector(command_id::kVddSelector)->currentText(), "5.0V");
  EXPECT_EQ(Frame().Selector(command_id::kVppSelector)->currentText(), "11.0V");
  EXPECT_EQ(sim_.State().PartName(), "S3F94C8");
  EXPECT_EQ(EditText(ctl::kSettingDevice), "S3F94C8");

  // File Open with Ctrl+O; the file dialog answers with the example data file.
  int fileDialogs = 0;
  dialogs_.dataFile = [&fileDialogs](QWidget*) {
    ++fileDialogs;
    return std::optional<QString>(QString::fromStdString(kDemoHex));
  };
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(fileDialogs, 1);
  EXPECT_EQ(NewLogLines(), (Lines{"File Open: ", kDemoHex, "File Check..", "File Conversion..",
                                  "File Checksum..", "OK!!", ""}));
  EXPECT_TRUE(NewKeywords().empty());
  EXPECT_EQ(EditText(ctl::kStartAddress), "00000000");
  EXPECT_EQ(EditText(ctl::kEndAddress), "000003FF");
  EXPECT_EQ(EditText(ctl::kChecksum), "FE00");
  const std::vector<uint8_t> image = ImageFile();
  ASSERT_EQ(image.size(), 0x400u);

  // Download with F4: the unit's buffer holds the image and reports its range and sum.
  Key(Qt::Key_F4);
  EXPECT_EQ(NewLogLines(), (Lines{"Download..", "Buffer Checksum...", "Success!!", ""}));
  EXPECT_EQ(NewKeywords(), (Lines{"DOWNLOAD", "SETINFO", "GETINFO"}));
  EXPECT_EQ(sim_.BufferBytes(0, image.size()), image);
  EXPECT_EQ(EditText(ctl::kSettingStart), "00000000");
  EXPECT_EQ(EditText(ctl::kSettingEnd), "000003FF");
  EXPECT_EQ(EditText(ctl::kSettingChecksum), "FE00");
  EXPECT_EQ(Frame().MessagePane()->text(), "Ready");
  EXPECT_EQ(app_->Ui().Progress(), nullptr);

  // Program with F5: every socket passes and holds the image.
  Key(Qt::Key_F5);
  EXPECT_EQ(NewLogLines(), (Lines{" [  PROGRAM  ] ", "   - Erase..", "   - Writing..",
                                  "   - Verification", "   complete!!", ""}));
  EXPECT_EQ(NewKeywords(), (Lines{"PROGRAM", "GETCOUNT"}));
  EXPECT_EQ(SocketBoxes(), All("Success"));
  for (int socket = 1; socket <= 8; ++socket) {
    EXPECT_EQ(sim_.DeviceBytes(socket, 0, image.size()), image) << socket;
  }
  EXPECT_EQ(EditText(ctl::kSuccessNum), "000008");
  EXPECT_EQ(EditText(ctl::kFailNum), "000000");

  // Verify with F6.
  Key(Qt::Key_F6);
  EXPECT_EQ(NewLogLines(), (Lines{" [  Verify  ] ", "   complete!!", ""}));
  EXPECT_EQ(NewKeywords(), Lines{"VERIFY"});
  EXPECT_EQ(SocketBoxes(), All("Success"));

  // F9 is Buffer Checksum: the unit's buffer sums to the file checksum.
  Key(Qt::Key_F9);
  EXPECT_EQ(NewLogLines(), (Lines{" [ Buffer Checksum ] ", "  : FE00", ""}));
  EXPECT_EQ(NewKeywords(), Lines{"BUFCHKSUM"});
  EXPECT_EQ(SocketBoxes(), SocketLabels());

  // Dump from the Execution menu.
  ClickMenuItem(1, command_id::kDump);
  EXPECT_EQ(modals.Seen(), (QStringList{"dialog_157", "dialog_136"}));
  EXPECT_EQ(NewKeywords(), (Lines{"DUMPBUFFER", "DUMPDEVICE"}));
  EXPECT_EQ(firstRow, "000000");
  const std::vector<uint8_t> firstPage(image.begin(), image.begin() + 256);
  EXPECT_EQ(bufferPage, firstPage);
  EXPECT_EQ(devicePage, firstPage);
  EXPECT_TRUE(NewLogLines().empty());

  // USB Disconnect from the File menu.
  ClickMenuItem(0, command_id::kUsbDisconnect);
  EXPECT_EQ(NewLogLines(), (Lines{" * Ordevan is disconnected *", ""}));
  EXPECT_TRUE(NewKeywords().empty());
  EXPECT_EQ(Frame().ConnectionPane()->text(), "Disconnected");
  for (int id : {command_id::kDownload, command_id::kProgram, command_id::kVerify, command_id::kDump}) {
    EXPECT_FALSE(Frame().Action(id)->isEnabled()) << id;
  }

  // No message box on the way, and the unit found nothing wrong with what it received.
  EXPECT_EQ(modals.Seen(), (QStringList{"dialog_157", "dialog_136"}));
  EXPECT_TRUE(sim_.Violations().empty());
  // The log box showed exactly the operator log.
  const QString log = QString::fromStdString(Form().logText);
  EXPECT_EQ(View().Log()->toPlainText(),
            QString(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Read Buffer reads what the unit holds, even an image for a larger device than the one
// selected now; a range no buffer holds is refused with a message of its own.
TEST_F(OperatorSessionTest, ReadBufferIsBoundByTheUnitsBufferNotTheSelectedDevice) {
  dialogs_.selectDevice = [](QWidget*) { return ChoiceByDisplayName("S3F94C8"); };
  dialogs_.checkPassword = [](QWidget*, const PasswordPress& press) {
    std::string typed = "SIMTEST";
    return press(typed);
  };
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  const auto read = [&](uint32_t start, uint32_t end) {
    sim_.Mutate([&](unitsim::UnitState& u) {
      u.dataStart = start;
      u.dataEnd = end;
    });
    Connect();
    Key(Qt::Key_F3);
    ASSERT_EQ(EditText(ctl::kSettingDevice), "S3F94C8");
    NewLogLines();
    NewKeywords();
    Key(Qt::Key_F12);
  };

  read(0x1F00, 0x2000);
  EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(NewKeywords(), (Lines{"CHECK_PW", "READBUFFER", "READBUFFER"}));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "corvexa.hex"));
  std::filesystem::remove(dir_.Path() / "corvexa.hex");

  Frame().Dispatch(command_id::kUsbDisconnect);
  read(0, 0xFFFFFFFF);
  EXPECT_EQ(NewKeywords(), Lines{"CHECK_PW"});
  EXPECT_EQ(NewLogLines(), Lines{"Error : Buffer Range"});
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0], QStringLiteral("Error : Buffer Range\nThe unit reports the range "
                                     "00000000-FFFFFFFF, which does not fit its buffer "
                                     "(00000000-0017FFFF).\nNothing was read."));
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Read Buffer: the unit's range does not fit its buffer; nothing was read"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "corvexa.hex"));
}

// Under the "ask" policy the connect leaves the unit untouched until the operator answers the
// window's question; a No sends it nothing and disconnects, as "never" would.
class MaintenanceAskTest : public SimWindowTest {
 protected:
  void Configure(StartOptions& options) override {
    options.maintenance = MaintenancePolicy::kAsk;
  }
};

TEST_F(MaintenanceAskTest, TheOperatorsNoSendsTheUnitNothing) {
  sim_.Mutate([](unitsim::UnitState& u) { u.fpgaPresent = 0; });
  ModalAnswerer modals;
  QString question;
  QStringList texts;
  modals.Expect(QStringLiteral("maintenance_question"), [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    question = box->text();
    box->button(QMessageBox::No)->click();
  });
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  ClickToolbarButton(Frame().MainToolbar(), command_id::kUsbConnect);
  const QString port = QString::fromStdString(sim_.SlavePath());
  EXPECT_EQ(question, QStringLiteral("The unit on %1 needs maintenance: it has no FPGA code. "
                                     "Install what the console carries now?")
                          .arg(port));
  EXPECT_EQ(texts, QStringList({QStringLiteral("The unit on %1 needs maintenance: it has no FPGA "
                                               "code.\nNothing was sent to it. Allow the "
                                               "maintenance (maintenance auto or ask) and connect "
                                               "again.")
                                    .arg(port)}));
  EXPECT_EQ(modals.Seen(), QStringList({QStringLiteral("maintenance_question"),
                                        QStringLiteral("message_box")}));
  EXPECT_EQ(Unit().connected, 0);
  EXPECT_EQ(NewKeywords(), Lines{"GETINFO"});
}

}  // namespace
}  // namespace ordevan::ui::testing
