// Production mode: a job file opened in the window applies its settings and locks them, holds
// Download to its expect-checksum and the socket operations to a unit that provably holds the
// job's image, records to the job's record file, counts each socket's yield, and is left only
// with the unit's password.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "DuringCommand.h"
#include "SimWindowFixture.h"
#include "cli/CliSupport.h"
#include "records/RecordVerify.h"
#include "window/ProductionLock.h"
#include "window/ResultPanel.h"
#include "window/SocketTile.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

using ordevan::testing::ReadAll;

class ProductionModeTest : public SimWindowTest {
 protected:
  // A job beside its data file, as a line keeps them.
  fs::path WriteJob(const std::string& steps) {
    fs::create_directories(dir_.Path() / "jobs" / "images");
    fs::copy_file(fs::path(ORDEVAN_SOURCE_DIR) / "examples" / "demo.hex",
                  dir_.Path() / "jobs" / "images" / "app.hex", fs::copy_options::overwrite_existing);
    const fs::path job = dir_.Path() / "jobs" / "line3.job";
    std::ofstream(job) << "# line 3\nconnect\n" << steps << "program\ndisconnect\n";
    return job;
  }

  void OpenJob(const fs::path& job) {
    dialogs_.jobFile = [job](QWidget*) {
      return std::optional<QString>(QString::fromStdString(job.string()));
    };
    ClickMenuItem(0, command_id::kOpenJob);
  }

  // The Check Password dialog answered with `password`.
  void AnswerPassword(std::string password) {
    dialogs_.checkPassword = [password](QWidget*, const PasswordPress& press) {
      std::string typed = password;
      return press(typed);
    };
  }

  QString Cell(const char* row, int socket) {
    return Frame().Results()->YieldCell(row, socket)->text();
  }

  QString Verdict() { return Frame().Results()->Verdict()->text(); }
  QString Caption() { return Frame().Results()->Caption()->text(); }
  std::vector<TileState> Tiles() {
    std::vector<TileState> states;
    for (int s = 1; s <= 8; ++s) states.push_back(Frame().Results()->Tile(s)->State());
    return states;
  }
  QStringList TileWords() {
    QStringList words;
    for (int s = 1; s <= 8; ++s) words << Frame().Results()->Tile(s)->Word();
    return words;
  }

  // The record file's lines of one kind ("operation", "cycle"), parsed.
  std::vector<nlohmann::json> Records(const fs::path& file, const std::string& kind) {
    std::vector<nlohmann::json> found;
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json record = nlohmann::json::parse(line);
      if (record.value("record", "") == kind) found.push_back(record);
    }
    return found;
  }

  int Packets(const std::string& keyword) {
    int n = 0;
    for (const auto& f : sim_.Received()) {
      if (f.kind == unitsim::FrameKind::kPacket && f.keyword == keyword) ++n;
    }
    return n;
  }
};

TEST_F(ProductionModeTest, OpeningAJobAppliesItsSettingsAndLocksThem) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nvdd 3.3\noption verify on\nopen images/app.hex\n"
                   "expect-checksum FE00\n"));
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("line3.job - Ordevan"));
  // Applied: in the window and in the unit.
  EXPECT_TRUE(Frame().Selector(command_id::kDeviceSelector)->currentText().endsWith("S3F94C8"));
  EXPECT_EQ(Frame().Selector(command_id::kVddSelector)->currentText(), "3.3V");
  EXPECT_TRUE(View().Check(ctl::kAutoVerification)->isChecked());
  EXPECT_EQ(EditText(ctl::kEndAddress), "000003FF");
  EXPECT_EQ(EditText(ctl::kChecksum), "FE00");
  EXPECT_EQ(sim_.State().PartName(), "S3F94C8");
  EXPECT_EQ(sim_.State().vdd, 33);
  EXPECT_EQ(sim_.State().optionBits & 0x02, 0x02);
  // Locked: the selectors, Select Device, File Open, the option boxes and items, the addresses.
  for (int id : {command_id::kDeviceSelector, command_id::kVddSelector, command_id::kVppSelector}) {
    EXPECT_FALSE(Frame().Selector(id)->isEnabled()) << id;
  }
  for (int id : {command_id::kSelectDevice, command_id::kFileOpen, command_id::kOpenJob}) {
    EXPECT_FALSE(Frame().Action(id)->isEnabled()) << id;
  }
  emit Frame().MenuOf(2)->aboutToShow();
  for (QAction* item : Frame().MenuOf(2)->actions()) {
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  }
  for (int id : kOptionCheckIds) EXPECT_FALSE(View().Check(id)->isEnabled()) << id;
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) {
    EXPECT_FALSE(View().Edit(id)->isEnabled()) << id;
  }
  // The operations stay the operator's.
  EXPECT_TRUE(Frame().Action(command_id::kProgram)->isEnabled());
  EXPECT_TRUE(Frame().Action(command_id::kLeaveProduction)->isEnabled());
  // A key cannot get round the lock.
  int fileDialogs = 0;
  dialogs_.dataFile = [&](QWidget*) {
    ++fileDialogs;
    return std::optional<QString>();
  };
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(fileDialogs, 0);
  // The yield panel starts from nothing.
  ASSERT_TRUE(Frame().Results()->Yield()->isVisible());
  EXPECT_EQ(Cell("cycles", 1), "0");
}

TEST_F(ProductionModeTest, AJobWhoseImageIsNotTheApprovedOneIsNotOpened) {
  Connect();
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum 1234\n"));
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].contains(QStringLiteral("expect-checksum: the file checksum is FE00, the "
                                               "job expects 1234: this is not the approved image "
                                               "(the checksum over 00000000-000003FF, the range "
                                               "the download sends)")))
      << texts[0].toStdString();
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - Ordevan"));
  EXPECT_FALSE(Frame().SettingsLocked());
  EXPECT_TRUE(Frame().Action(command_id::kFileOpen)->isEnabled());
}

// A job refused half-way leaves none of its answers behind for the operator's next dialog.
TEST_F(ProductionModeTest, AJobThatStopsHalfWayAnswersNoLaterDialog) {
  sim_.Mutate([](unitsim::UnitState& u) { u.keyLock = 1; });
  Connect();
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\n"));
  ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(texts[1].contains(QStringLiteral("device: the key lock is on")))
      << texts[1].toStdString();
  EXPECT_FALSE(Frame().SettingsLocked());

  sim_.Mutate([](unitsim::UnitState& u) { u.keyLock = 0; });
  Frame().Dispatch(command_id::kUsbDisconnect);
  Connect();
  int dialogs = 0;
  dialogs_.selectDevice = [&](QWidget*) {
    ++dialogs;
    return std::optional<DeviceChoice>();
  };
  Key(Qt::Key_F3);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Frame().Selector(command_id::kDeviceSelector)->currentIndex(), -1);
}

// Right after Open Job the unit's buffer was never loaded: Program, Verify, Erase and Blank
// Check are refused with the reason, nothing is sent and nothing is recorded as done.
TEST_F(ProductionModeTest, SocketOperationsWaitForADownloadOfTheJobsImage) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  NewKeywords();
  NewLogLines();
  const Qt::Key keys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
  for (Qt::Key key : keys) Key(key);
  ASSERT_EQ(texts.size(), 4);
  for (const QString& text : texts) {
    EXPECT_TRUE(text.contains(QStringLiteral("no Download of the job's image has completed over "
                                             "this connection: download it first")))
        << text.toStdString();
  }
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Program was not run")));
  EXPECT_EQ(NewKeywords(), Lines{});
  const Lines log = NewLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "Program was not run: the job line3.job refuses it:");
  EXPECT_EQ(Frame().ActivityPane()->text(), QStringLiteral("Blank Check: refused by the job"));
  EXPECT_EQ(Frame().Results()->Verdict()->text(), QStringLiteral("NOT RUN"));
  // A unit that only claims the job's range and checksum is not taken at its word.
  sim_.Mutate([](unitsim::UnitState& u) {
    u.dataEnd = 0x3FF;
    u.dataChecksum = 0xFE00;
  });
  Key(Qt::Key_F5);
  EXPECT_EQ(texts.size(), 5);
  EXPECT_EQ(Packets("PROGRAM"), 0);
  EXPECT_EQ(ReadAll(dir_.Path() / "jobs" / "line3.jsonl"), "");

  // A complete Download of the approved image makes it so; then the parts are programmed and
  // counted, socket 3 failing.
  Key(Qt::Key_F4);
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0x04; });
  Key(Qt::Key_F5);
  EXPECT_EQ(texts.size(), 5) << texts.last().toStdString();
  EXPECT_EQ(Packets("PROGRAM"), 1);
  for (int socket = 1; socket <= 8; ++socket) {
    SCOPED_TRACE(socket);
    EXPECT_EQ(Cell("cycles", socket), "1");
    EXPECT_EQ(Cell("passes", socket), socket == 3 ? "0" : "1");
    EXPECT_EQ(Cell("fails", socket), socket == 3 ? "1" : "0");
  }
  // The job's own record file, beside it, holds both, each with the unit's own range and
  // checksum beside the file's.
  const std::string records = ReadAll(dir_.Path() / "jobs" / "line3.jsonl");
  for (const char* cycle : {"\"operation\":\"download\",\"outcome\":\"ok\"",
                            "\"operation\":\"program\",\"outcome\":\"socket-failed\""}) {
    EXPECT_NE(records.find(cycle), std::string::npos) << records;
  }
  EXPECT_NE(records.find("\"unit_data_end\":\"000003FF\",\"unit_checksum\":\"FE00\","
                         "\"image_mismatch\":false"),
            std::string::npos)
      << records;
  EXPECT_EQ(records.find("\"image_mismatch\":true"), std::string::npos) << records;
}

// What holds after the Download is checked again before every operation: the unit's range,
// checksum and settings as GETINFO reports them, and the connection itself.
TEST_F(ProductionModeTest, TheProofEndsWithTheConnectionOrTheUnitsOwnSettings) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nvpp 11.0\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  struct Case {
    const char* name;
    std::function<void()> meddle;
    const char* why;
  };
  const Case cases[] = {
      {"another image behind the console's back",
       [&] { sim_.Mutate([](unitsim::UnitState& u) { u.dataChecksum = 0x1234; }); },
       "the unit reports 00000000-000003FF 1234, the job's image downloaded is "
       "00000000-000003FF FE00"},
      {"another VPP behind the console's back",
       [&] { sim_.Mutate([](unitsim::UnitState& u) { u.vpp = 125; }); },
       "VPP: the unit holds 12.5, the job sets 11.0"},
      {"another option than at the Download",
       [&] { sim_.Mutate([](unitsim::UnitState& u) { u.optionBits ^= 0x08; }); },
       "the unit's options are"},
      {"connected anew",
       [&] {
         Frame().Dispatch(command_id::kUsbDisconnect);
         Connect();
       },
       "no Download of the job's image has completed over this connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Key(Qt::Key_F4);
    ASSERT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    Key(Qt::Key_F6);  // Verify runs: the unit holds the image
    EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('|')).toStdString();
    const int verifies = Packets("VERIFY");
    c.meddle();
    NewKeywords();
    Key(Qt::Key_F6);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QString::fromUtf8(c.why))) << texts[0].toStdString();
    EXPECT_EQ(Packets("VERIFY"), verifies);
    // At most the GETINFO that found it out.
    for (const std::string& k : NewKeywords()) EXPECT_EQ(k, "GETINFO");
    texts.clear();
  }
}

// The steps that set a job up, refused by the window's Open Job for the reasons and with the
// words the headless front end refuses them: both run the job's own steps. Each case runs the
// same job file through the program and then through the window, on a unit in the same state.
TEST_F(ProductionModeTest, TheJobsSetupIsRefusedAsTheHeadlessFrontEndRefusesIt) {
  struct Case {
    const char* name;
    std::function<void(unitsim::UnitState&, unitsim::Faults&)> unit;
    const char* steps;
    const char* refusal;  // "STEP: why"
  };
  const auto keyLocked = [](unitsim::UnitState& u, unitsim::Faults&) { u.keyLock = 1; };
  const auto asItIs = [](unitsim::UnitState&, unitsim::Faults&) {};
  const Case cases[] = {
      {"a device under the key lock", keyLocked, "device S3F94C8\n", "device: the key lock is on"},
      // The window once took an option the unit held already, under the key lock.
      {"an option the unit holds, under the key lock", keyLocked, "option verify off\n",
       "option: the key lock is on"},
      {"settings the unit refuses",
       [](unitsim::UnitState&, unitsim::Faults& f) { f.replies["SETINFO"].status = 0; },
       "device S3F94C8\n", "device: the unit refused the settings of the device S3F94C8 (SETINFO)"},
      {"a VPP that VDD 5.0 V lifts", asItIs, "vdd 5.0\nvpp 4.0\n",
       "vpp: VPP 4.0 V is below 4.4 V with VDD 5.0 V; it became 5.0 V"},
      {"an option the device does not offer", asItIs, "device S3F94C8\noption jtag-protect on\n",
       "option: the option jtag-protect is not offered for the selected device"},
      {"a range upside down", asItIs, "open images/app.hex\nrange 3FF 100\n",
       "range: the start address must lie below the end address"},
      {"an image that is not the approved one", asItIs,
       "open images/app.hex\nexpect-checksum 1234\n",
       "expect-checksum: the file checksum is FE00, the job expects 1234: this is not the "
       "approved image (the checksum over 00000000-000003FF, the range the download sends)"},
  };
  const unitsim::UnitState fresh = sim_.State();
  const unitsim::Faults none = sim_.GetFaults();
  const auto prepare = [&](const Case& c) {
    unitsim::UnitState state = fresh;
    unitsim::Faults faults = none;
    c.unit(state, faults);
    sim_.Mutate([&](unitsim::UnitState& u) { u = state; });
    sim_.SetFaults(faults);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path job = WriteJob(c.steps);
    std::ofstream(job) << "connect\n" << c.steps << "disconnect\n";

    prepare(c);
    ordevan::testing::TempDir headless;
    const clitest::Result r = clitest::Shell(
        clitest::Cli(headless, "--no-config --ports " + clitest::Quoted(sim_.SlavePath()),
                     "--job " + clitest::Quoted(job.string())),
        headless);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string refusal(c.refusal);
    const std::string step = refusal.substr(0, refusal.find(':'));
    const std::string told = "ordevan-cli: " + step + " failed" + refusal.substr(step.size());
    EXPECT_NE(r.err.find(told + "\n"), std::string::npos) << r.err;

    prepare(c);
    Connect();
    {
      ModalAnswerer modals;
      QStringList texts;
      modals.Expect(QStringLiteral("message_box"), KeepText(texts));
      OpenJob(job);
      ASSERT_FALSE(texts.isEmpty());
      EXPECT_EQ(texts.last(), QStringLiteral("The job %1 was not opened:\n%2")
                                  .arg(QString::fromStdString(job.string()),
                                       QString::fromUtf8(c.refusal)));
    }
    EXPECT_FALSE(Frame().SettingsLocked());
    Frame().Dispatch(command_id::kUsbDisconnect);
  }
}

// The range a job sets is the range its Downloads send: the window shows it in the address
// boxes, as the headless front end sends it.
TEST_F(ProductionModeTest, AJobsRangeHoldsInTheWindow) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nrange 100 1FF\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  EXPECT_EQ(EditText(ctl::kStartAddress), "00000100");
  EXPECT_EQ(EditText(ctl::kEndAddress), "000001FF");
  NewKeywords();
  Key(Qt::Key_F4);
  EXPECT_EQ(sim_.State().dataStart, 0x100u);
  EXPECT_EQ(sim_.State().dataEnd, 0x1FFu);
}

TEST_F(ProductionModeTest, LeavingProductionModeTakesTheUnitsPassword) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));

  AnswerPassword("WRONG");
  ClickMenuItem(0, command_id::kLeaveProduction);
  EXPECT_EQ(texts, QStringList{QStringLiteral("Error : Password!   ")});
  EXPECT_TRUE(Frame().SettingsLocked());
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("line3.job - Ordevan"));

  AnswerPassword("SIMTEST");
  ClickMenuItem(0, command_id::kLeaveProduction);
  EXPECT_EQ(texts.size(), 1);
  EXPECT_EQ(Packets("CHECK_PW"), 2);
  EXPECT_FALSE(Frame().SettingsLocked());
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - Ordevan"));
  EXPECT_TRUE(Frame().Action(command_id::kFileOpen)->isEnabled());
  EXPECT_TRUE(Frame().Selector(command_id::kVddSelector)->isEnabled());
  EXPECT_TRUE(View().Edit(ctl::kStartAddress)->isEnabled());
  EXPECT_FALSE(Frame().Results()->Yield()->isVisible());
  EXPECT_FALSE(Frame().Action(command_id::kLeaveProduction)->isEnabled());
}

using enum TileState;

// No result outlives what it stood for: from Open Job through a Download, a Program with two
// failed sockets, the next Program and a line that hangs up, the tiles and the verdict say what
// holds now, and while an operation runs they name it instead of the last result.
TEST_F(ProductionModeTest, TheTilesAndTheVerdictShowOnlyWhatHoldsNow) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  ResultPanel* results = Frame().Results();
  ASSERT_TRUE(results->Tiles()->isVisible());
  EXPECT_EQ(Tiles(), std::vector<TileState>(8, kIdle));
  EXPECT_EQ(Verdict(), QStringLiteral("NOT RUN"));
  EXPECT_EQ(Caption(), QStringLiteral("No cycle has run since the job was opened"));
  for (int s = 1; s <= 8; ++s) {
    EXPECT_EQ(results->Tile(s)->focusPolicy(), Qt::NoFocus) << s;
  }

  // While the Download runs: every tile neutral, the verdict naming it with its time so far.
  std::vector<TileState> during;
  QString verdictDuring;
  {
    DuringCommand look(Frame(), [] { return true; }, [&] {
      during = Tiles();
      verdictDuring = Verdict();
    });
    Key(Qt::Key_F4);
    ASSERT_TRUE(look.Ran());
  }
  EXPECT_EQ(during, std::vector<TileState>(8, kRunning));
  EXPECT_TRUE(verdictDuring.startsWith(QStringLiteral("Download\u2026 0:0")))
      << verdictDuring.toStdString();
  EXPECT_EQ(TileWords(), QStringList(8, QString()));
  EXPECT_EQ(Verdict(), QStringLiteral("NOT RUN"));
  EXPECT_EQ(Caption(), QStringLiteral("Download: done"));

  // Sockets 3 and 6 fail: the tiles say so by shape, word and colour, the verdict names them,
  // and the log says it after the operation's own lines.
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0x24; });
  NewLogLines();
  Key(Qt::Key_F5);
  EXPECT_EQ(Tiles(), (std::vector<TileState>{kPass, kPass, kFail, kPass, kPass, kFail, kPass, kPass}));
  EXPECT_EQ(TileWords(), (QStringList{"PASS", "PASS", "FAIL", "PASS", "PASS", "FAIL", "PASS", "PASS"}));
  EXPECT_EQ(Verdict(), QStringLiteral("\u2718 FAIL 2: 3 6"));
  const Lines log = NewLogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "sockets 3 and 6 failed");
  EXPECT_EQ(log[log.size() - 3], "   complete!!");

  // The next Program: the failures of the last one are gone the moment it starts.
  sim_.MutateFaults([](unitsim::Faults& f) {
    f.programMask = 0;
    f.replies["PROGRAM"].delayMs = 50;
  });
  {
    DuringCommand look(Frame(), [] { return true; }, [&] {
      during = Tiles();
      verdictDuring = Verdict();
    });
    Key(Qt::Key_F5);
    ASSERT_TRUE(look.Ran());
  }
  EXPECT_EQ(during, std::vector<TileState>(8, kRunning));
  EXPECT_TRUE(verdictDuring.startsWith(QStringLiteral("Program\u2026 0:0")))
      << verdictDuring.toStdString();
  EXPECT_EQ(Tiles(), std::vector<TileState>(8, kPass));
  EXPECT_EQ(Verdict(), QStringLiteral("\u2714 PASS"));

  // The line hangs up while nothing runs: the verdict says the unit is gone.
  sim_.HangUp();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Verdict() == QStringLiteral("\u26A0 UNIT GONE"); }, 10000))
      << Verdict().toStdString();
  EXPECT_TRUE(Caption().contains(QStringLiteral("hung up"))) << Caption().toStdString();
}

// Production mode takes the size its tiles need, within the screen, with nothing overlapping;
// the form folds away and can be unfolded; leaving the mode gives the window back its size.
TEST_F(ProductionModeTest, TheWindowGrowsForTheTilesWithinTheScreenAndShrinksBack) {
  Connect();
  const QSize before = Frame().size();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\n"));
  ASSERT_TRUE(Frame().SettingsLocked());
  QCoreApplication::processEvents();
  const QRect screen = Frame().screen()->availableGeometry();
  EXPECT_LE(Frame().width(), screen.width());
  EXPECT_LE(Frame().height(), screen.height());
  EXPECT_FALSE(View().isVisible());
  const QRect window(QPoint(0, 0), Frame().size());
  std::vector<QRect> tiles;
  for (int s = 1; s <= 8; ++s) {
    SocketTile* tile = Frame().Results()->Tile(s);
    ASSERT_TRUE(tile->isVisible());
    const QRect rect(tile->mapTo(&Frame(), QPoint(0, 0)), tile->size());
    EXPECT_TRUE(window.contains(rect)) << s;
    for (const QRect& other : tiles) EXPECT_FALSE(other.intersects(rect)) << s;
    tiles.push_back(rect);
  }
  const QRect verdict(Frame().Results()->Verdict()->mapTo(&Frame(), QPoint(0, 0)),
                      Frame().Results()->Verdict()->size());
  EXPECT_TRUE(window.contains(verdict));
  for (const QRect& tile : tiles) EXPECT_FALSE(tile.intersects(verdict));
  EXPECT_TRUE(window.contains(QRect(Frame().StatusBar()->mapTo(&Frame(), QPoint(0, 0)),
                                    Frame().StatusBar()->size())));

  // The log and the settings unfold beside the tiles and fold away again.
  QToolButton* details = Frame().Results()->DetailsButton();
  ASSERT_TRUE(details->isVisible());
  details->click();
  EXPECT_TRUE(View().isVisible());
  EXPECT_TRUE(View().Log()->isVisible());
  details->click();
  EXPECT_FALSE(View().isVisible());

  AnswerPassword("SIMTEST");
  ClickMenuItem(0, command_id::kLeaveProduction);
  ASSERT_FALSE(Frame().SettingsLocked());
  EXPECT_FALSE(Frame().Results()->Tiles()->isVisible());
  EXPECT_TRUE(View().isVisible());
  EXPECT_EQ(Frame().size(), before);
}

// One key per insertion: Space runs the job's cycle as a station runs it. The first one sends
// the approved image first, since nothing proves the unit holds it; each writes one cycle
// record with the shift's operator and lot, the tiles show its one verdict.
TEST_F(ProductionModeTest, OneKeyRunsTheJobsCycleAndWritesOneCycleRecord) {
  Connect();
  dialogs_.shift = [](QWidget*, const QString&, const ShiftEntry&) {
    return std::optional<ShiftEntry>(ShiftEntry{"Ana", "L-42"});
  };
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(app_->Lock().JobOpen());
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0x24; });
  NewKeywords();
  Key(Qt::Key_Space);
  EXPECT_EQ(app_->Lock().CyclesRun(), 1);
  EXPECT_EQ(Packets("DOWNLOAD"), 1);
  EXPECT_EQ(Packets("PROGRAM"), 1);
  const fs::path file = dir_.Path() / "jobs" / "line3.jsonl";
  std::vector<nlohmann::json> cycles = Records(file, "cycle");
  ASSERT_EQ(cycles.size(), 1u) << ReadAll(file);
  const nlohmann::json& cycle = cycles[0];
  EXPECT_EQ(cycle["operator"], "Ana");
  EXPECT_EQ(cycle["lot"], "L-42");
  EXPECT_EQ(cycle["outcome"], "socket-failed");
  EXPECT_EQ(cycle["sockets"], nlohmann::json::parse(
                                  R"(["pass","pass","fail","pass","pass","fail","pass","pass"])"));
  ASSERT_EQ(cycle["steps"].size(), 1u);
  EXPECT_EQ(cycle["steps"][0]["step"], "program");
  const uint64_t number = cycle["cycle"];
  // The cycle's operations are recorded as the buttons record them, named for the cycle.
  std::vector<nlohmann::json> operations = Records(file, "operation");
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]["operation"], "download");
  EXPECT_EQ(operations[1]["operation"], "program");
  EXPECT_EQ(operations[1]["cycle"], number);
  EXPECT_EQ(Verdict(), QStringLiteral("\u2718 FAIL 2: 3 6"));
  EXPECT_TRUE(Frame().ActivityPane()->text().startsWith(
      QStringLiteral("Cycle %1: Program: sockets 3 and 6 failed").arg(number)))
      << Frame().ActivityPane()->text().toStdString();
  EXPECT_EQ(Cell("cycles", 1), "1");
  EXPECT_EQ(Cell("fails", 3), "1");

  // The next insertion: the image is proven, nothing goes but the cycle (and the checks).
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0; });
  Key(Qt::Key_Return);
  EXPECT_EQ(Packets("DOWNLOAD"), 1);
  EXPECT_EQ(Packets("PROGRAM"), 2);
  cycles = Records(file, "cycle");
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_EQ(cycles[1]["cycle"], number + 1);
  EXPECT_EQ(cycles[1]["outcome"], "ok");
  EXPECT_EQ(Verdict(), QStringLiteral("\u2714 PASS"));
  EXPECT_EQ(Cell("cycles", 1), "2");
}

// A key while the cycle runs is refused and said in the status bar; nothing is queued, so no
// second cycle follows.
TEST_F(ProductionModeTest, AKeyDuringACycleIsRefusedAndNotQueued) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(app_->Lock().JobOpen());
  Key(Qt::Key_F4);
  sim_.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].delayMs = 50; });
  NewKeywords();
  QString during;
  {
    DuringCommand look(Frame(), [this] { return Packets("PROGRAM") > 0; }, [&] {
      QTest::keyClick(&Frame(), Qt::Key_Space);
      QTest::keyClick(&Frame(), Qt::Key_Enter);
      during = Frame().ActivityPane()->text();
    });
    Key(Qt::Key_Space);
    ASSERT_TRUE(look.Ran());
  }
  QTest::qWait(0);
  EXPECT_TRUE(during.contains(QStringLiteral("the cycle key was refused, nothing is queued")))
      << during.toStdString();
  EXPECT_EQ(app_->Lock().CyclesRun(), 1);
  EXPECT_EQ(Packets("PROGRAM"), 1);
  EXPECT_EQ(Records(dir_.Path() / "jobs" / "line3.jsonl", "cycle").size(), 1u);
}

// A job whose image is not the approved one: the key refuses the cycle with the reason, and
// nothing goes to the unit or into the records.
TEST_F(ProductionModeTest, ACycleTheImageCannotBeProvenForIsRefused) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(app_->Lock().JobOpen());
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));
  // The range the job's image is sent over changes under it: its checksum is no longer FE00.
  Form().dataInfo.endAddress = "000001FF";
  NewKeywords();
  const std::size_t framesBefore = sim_.Received().size();
  Key(Qt::Key_Space);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("The cycle was not run:"))) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("this is not the approved image"))) << texts[0].toStdString();
  EXPECT_EQ(sim_.Received().size(), framesBefore);
  EXPECT_EQ(app_->Lock().CyclesRun(), 0);
  EXPECT_EQ(ReadAll(dir_.Path() / "jobs" / "line3.jsonl"), "");
}

// A socket marked empty for the shift: the unit still programs eight, the records say "empty"
// for it (the cycle's and the Program's), and neither the verdict nor the yield counts it.
TEST_F(ProductionModeTest, AnEmptySocketIsRecordedAsEmptyAndKeptOutOfTheYield) {
  Connect();
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(app_->Lock().JobOpen());
  Frame().Results()->Yield()->EmptyBox(6)->click();
  ASSERT_TRUE(app_->Lock().EmptySockets().Has(6));
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0x24; });
  Key(Qt::Key_Space);
  const fs::path file = dir_.Path() / "jobs" / "line3.jsonl";
  const std::vector<nlohmann::json> cycles = Records(file, "cycle");
  ASSERT_EQ(cycles.size(), 1u) << ReadAll(file);
  EXPECT_EQ(cycles[0]["schema"], 4);
  EXPECT_EQ(cycles[0]["sockets"], nlohmann::json::parse(
                                      R"(["pass","pass","fail","pass","pass","empty","pass","pass"])"));
  EXPECT_EQ(cycles[0]["outcome"], "socket-failed");
  const std::vector<nlohmann::json> operations = Records(file, "operation");
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[1]["sockets"][5], "empty");
  EXPECT_EQ(operations[1]["sockets"][2], "fail");
  EXPECT_EQ(Verdict(), QStringLiteral("\u2718 FAIL 1: 3"));
  EXPECT_EQ(Cell("cycles", 6), "0");
  EXPECT_EQ(Cell("fails", 6), "0");
  EXPECT_EQ(Cell("fails", 3), "1");
  EXPECT_EQ(Cell("passes", 1), "1");
  // verify-records takes the window's records whole.
  RecordVerifier verifier;
  std::ifstream in(file);
  EXPECT_TRUE(verifier.Check(in, file.string())) << verifier.Broken()->why;
}

// A foot switch that types F13, as the configuration's cycle-key names it.
class ProductionFootSwitchTest : public ProductionModeTest {
 protected:
  void Configure(StartOptions& options) override { options.cycleKey = QKeyCombination(Qt::Key_F13); }
};

TEST_F(ProductionFootSwitchTest, TheConfiguredKeyRunsACycleOnlyInProductionMode) {
  Connect();
  // Outside production mode the key does nothing.
  NewKeywords();
  Key(Qt::Key_F13);
  EXPECT_EQ(NewKeywords(), Lines{});
  OpenJob(WriteJob("device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"));
  ASSERT_TRUE(app_->Lock().JobOpen());
  Key(Qt::Key_F13);
  EXPECT_EQ(app_->Lock().CyclesRun(), 1);
  EXPECT_EQ(Packets("PROGRAM"), 1);
  EXPECT_EQ(Records(dir_.Path() / "jobs" / "line3.jsonl", "cycle").size(), 1u);
}

}  // namespace
}  // namespace ordevan::ui::testing

