// Production mode as a lock that holds: kept in the program directory across a restart or a
// crash, refused (and still locked) when its job changed or is gone, left and ended only with
// the unit's password, which it allows five wrong tries a minute, each try an access record;
// and the shift's panel, where an empty socket counts nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SimWindowFixture.h"
#include "access/Passwords.h"
#include "records/FileDigest.h"
#include "records/RecordVerify.h"
#include "support/FileText.h"
#include "window/PasswordDialogs.h"
#include "window/ProductionLock.h"
#include "window/ProductionModeFile.h"
#include "window/ResultPanel.h"
#include "window/ShiftPanel.h"
#include "window/SocketTile.h"
#include "window/UiClock.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;
using ordevan::testing::ReadAll;

class ProductionLockTest : public SimWindowTest {
 protected:
  void Configure(StartOptions& options) override { options.recordFile = Records().string(); }
  fs::path Records() const { return dir_.Path() / "records.jsonl"; }

  fs::path WriteJob(const std::string& name = "line3.job") {
    fs::create_directories(dir_.Path() / "jobs" / "images");
    fs::copy_file(fs::path(ORDEVAN_SOURCE_DIR) / "examples" / "demo.hex",
                  dir_.Path() / "jobs" / "images" / "app.hex", fs::copy_options::overwrite_existing);
    const fs::path job = dir_.Path() / "jobs" / name;
    std::ofstream(job) << "connect\ndevice S3F94C8\nopen images/app.hex\nexpect-checksum FE00\n"
                          "download\nprogram\n";
    return job;
  }

  void OpenJob(const fs::path& job, ShiftEntry shift = {"ana", "2024-17"}) {
    dialogs_.jobFile = [job](QWidget*) {
      return std::optional<QString>(QString::fromStdString(job.string()));
    };
    dialogs_.shift = [this, shift](QWidget*, const QString&, const ShiftEntry& proposed) {
      proposals_.push_back(proposed);
      return std::optional<ShiftEntry>(shift);
    };
    ClickMenuItem(0, command_id::kOpenJob);
  }

  // The window built anew on the same program directory and unit, as after a crash.
  void Restart(const std::function<void(StartOptions&)>& more = {}) {
    app_.reset();
    StartOptions options;
    options.dataDir = dir_.Path().string();
    options.ports = sim_.SlavePath();
    Configure(options);
    if (more) more(options);
    app_ = std::make_unique<OrdevanApp>(&dialogs_);
    QString error;
    ASSERT_TRUE(app_->InitInstance(options, &error)) << error.toStdString();
    logSeen_ = 0;
    ActivateFrame();
  }
  bool WaitForTheJob() {
    return QTest::qWaitFor([this] { return app_->Lock().JobOpen(); }, 10000);
  }
  bool WaitForTheUnit() {
    return QTest::qWaitFor([this] { return Unit().connected == 1 && !Frame().CommandRunning(); },
                           10000);
  }

  // The production lock's password dialog, answered with each of `passwords` in turn.
  void AnswerUnlock(std::vector<std::string> passwords) {
    dialogs_.unlockPassword = [this, passwords](QWidget*, const std::string& note,
                                                const UnlockPress& press) {
      notes_.push_back(note);
      for (const std::string& p : passwords) {
        std::string typed = p;
        const UnlockAnswer answer = press(typed);
        if (answer.close) return true;
        notes_.push_back(answer.note);
      }
      return false;
    };
  }

  int Packets(const std::string& keyword) {
    int n = 0;
    for (const auto& f : sim_.Received()) {
      if (f.kind == unitsim::FrameKind::kPacket && f.keyword == keyword) ++n;
    }
    return n;
  }

  std::vector<nlohmann::json> AccessRecords() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(Records());
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      if (j.value("record", "") == "access") lines.push_back(j);
    }
    return lines;
  }
  // The record file as verify-records reads it: every line whole, of its schema, in one chain.
  void ExpectWholeRecordLines() { ExpectWholeRecordLines(Records()); }
  static void ExpectWholeRecordLines(const fs::path& records) {
    std::ifstream in(records);
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(RecordLineProblem(line).value_or(""), "") << line;
    }
    std::ifstream again(records);
    RecordVerifier chain;
    EXPECT_TRUE(chain.Check(again, records.string())) << VerifyText(chain);
  }
  std::vector<std::string> Statuses(const std::string& operation) {
    std::vector<std::string> statuses;
    for (const nlohmann::json& j : AccessRecords()) {
      if (j["operation"] == operation) statuses.push_back(j["status"]);
    }
    return statuses;
  }

  ProductionModeRead Lock() { return ReadProductionMode(dir_.Path().string() + "/"); }
  ShiftPanel* Shift() { return Frame().Results()->Yield(); }
  QString Cell(const char* row, int socket) { return Shift()->Cell(row, socket)->text(); }
  TileState TileOf(int socket) { return Frame().Results()->Tile(socket)->State(); }
  QString Verdict() { return Frame().Results()->Verdict()->text(); }

  std::vector<ShiftEntry> proposals_;
  std::vector<std::string> notes_;
};

// Kept in the program directory: a restart (or a crash) comes back locked on the same job, with
// its shift and its empty sockets, and opens the job on the unit once it answers; a --job of
// another job is not taken while it holds.
TEST_F(ProductionLockTest, ARestartComesBackLockedOnTheSameJob) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job);
  ASSERT_TRUE(app_->Lock().JobOpen());
  Shift()->EmptyBox(5)->click();
  ProductionModeRead kept = Lock();
  ASSERT_EQ(kept.kind, ProductionModeRead::Kind::kLocked) << kept.problem;
  EXPECT_EQ(kept.record.jobPath, job.string());
  std::string error;
  EXPECT_EQ(kept.record.jobSha256, *FileSha256(job.string(), error));
  EXPECT_EQ(kept.record.shift, (ShiftEntry{"ana", "2024-17"}));
  EXPECT_EQ(kept.record.emptySockets, SocketMask::FromBits(0x10));

  sim_.Mutate([](unitsim::UnitState& u) { u.vdd = 33; });
  Restart();
  // Locked from the first moment, before the unit has answered.
  EXPECT_TRUE(Frame().SettingsLocked());
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("line3.job - Ordevan"));
  ASSERT_TRUE(WaitForTheJob()) << Form().logText;
  EXPECT_EQ(Unit().connected, 1);
  // The job's settings went to the unit again.
  EXPECT_EQ(sim_.State().vdd, 50);
  EXPECT_EQ(Shift()->Field("operator")->text(), QStringLiteral("ana"));
  EXPECT_EQ(Shift()->Field("lot")->text(), QStringLiteral("2024-17"));
  EXPECT_TRUE(Shift()->EmptyBox(5)->isChecked());
  EXPECT_EQ(TileOf(5), TileState::kEmpty);
  EXPECT_EQ(TileOf(4), TileState::kIdle);
  EXPECT_TRUE(Frame().Action(command_id::kLeaveProduction)->isEnabled());
  EXPECT_FALSE(Frame().Action(command_id::kOpenJob)->isEnabled());

  const fs::path other = WriteJob("line4.job");
  Restart([&](StartOptions& o) { o.jobFile = other.string(); });
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("line3.job - Ordevan"));
  EXPECT_NE(Form().logText.find("--job " + other.string() + " was not taken: production mode "
                                "holds the job " + job.string()),
            std::string::npos)
      << Form().logText;
  ASSERT_TRUE(WaitForTheJob());
  EXPECT_EQ(Lock().record.jobPath, job.string());
}

// `ordevan --job FILE` starts in production mode on it: with the operator and the lot given
// nothing is asked, the unit is connected and the job opened on it once the window is up.
TEST_F(ProductionLockTest, TheJobOptionStartsInProductionMode) {
  const fs::path job = WriteJob();
  int asked = 0;
  dialogs_.shift = [&](QWidget*, const QString&, const ShiftEntry&) {
    ++asked;
    return std::optional<ShiftEntry>();
  };
  Restart([&](StartOptions& o) {
    o.jobFile = job.string();
    o.operatorName = "bea";
    o.lot = "L7";
  });
  EXPECT_TRUE(Frame().SettingsLocked());
  ASSERT_TRUE(WaitForTheJob()) << Form().logText;
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Lock().record.shift, (ShiftEntry{"bea", "L7"}));
  EXPECT_EQ(Shift()->Field("job")->text(), QStringLiteral("line3.job"));
  EXPECT_EQ(EditText(ctl::kChecksum), "FE00");

  // Without a lot the shift is asked, filled in with the operator given.
  std::string error;
  ASSERT_TRUE(RemoveProductionMode(dir_.Path().string() + "/", error)) << error;
  dialogs_.shift = [&](QWidget*, const QString& name, const ShiftEntry& proposed) {
    ++asked;
    EXPECT_EQ(name, QStringLiteral("line3.job"));
    EXPECT_EQ(proposed.operatorName, "bea");
    return std::optional<ShiftEntry>(ShiftEntry{"bea", "L8"});
  };
  Restart([&](StartOptions& o) {
    o.jobFile = job.string();
    o.operatorName = "bea";
  });
  ASSERT_TRUE(WaitForTheJob()) << Form().logText;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Lock().record.shift, (ShiftEntry{"bea", "L8"}));
}

// Open Job asks for the operator and the lot, filled in from the configuration's operator and
// the last shift's lot, and shows them with the job, the image and its digest.
TEST_F(ProductionLockTest, OpenJobAsksForTheShiftAndShowsItWithTheImage) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job, {"ana", "2024-17"});
  ASSERT_EQ(proposals_.size(), 1u);
  EXPECT_EQ(proposals_[0], ShiftEntry{});
  EXPECT_EQ(Shift()->Field("operator")->text(), QStringLiteral("ana"));
  EXPECT_EQ(Shift()->Field("lot")->text(), QStringLiteral("2024-17"));
  EXPECT_EQ(Shift()->Field("job")->text(), QStringLiteral("line3.job"));
  EXPECT_EQ(Shift()->Field("image")->text(), QStringLiteral("app.hex"));
  EXPECT_EQ(Shift()->Field("checksum")->text(), QStringLiteral("FE00"));
  std::string error;
  const std::string digest =
      FileSha256((dir_.Path() / "jobs" / "images" / "app.hex").string(), error).value_or(error);
  EXPECT_EQ(Shift()->Field("sha256")->text().toStdString(), digest.substr(0, 8));

  AnswerUnlock({"SIMTEST"});
  ClickMenuItem(0, command_id::kLeaveProduction);
  ASSERT_FALSE(Frame().SettingsLocked());
  // The configured operator comes first; the lot is the last shift's.
  Restart([](StartOptions& o) { o.operatorName = "cara"; });
  Connect();
  OpenJob(job, {"cara", "2024-18"});
  ASSERT_EQ(proposals_.size(), 2u);
  EXPECT_EQ(proposals_[1], (ShiftEntry{"cara", "2024-17"}));
  // Cancelled: nothing is opened and nothing kept.
  AnswerUnlock({"SIMTEST"});
  ClickMenuItem(0, command_id::kLeaveProduction);
  dialogs_.shift = [](QWidget*, const QString&, const ShiftEntry&) {
    return std::optional<ShiftEntry>();
  };
  ClickMenuItem(0, command_id::kOpenJob);
  EXPECT_FALSE(Frame().SettingsLocked());
  EXPECT_EQ(Lock().kind, ProductionModeRead::Kind::kNone);
}

// A job whose file changed or is gone, or a lock file that names none, is not opened: the window
// stays locked, runs no socket operation and says why; the unit's password leaves it.
TEST_F(ProductionLockTest, AJobThatChangedOrIsGoneStaysLockedUntilThePassword) {
  const struct {
    const char* name;
    std::function<void(const fs::path& job)> meddle;
    const char* why;
    const char* title;
  } cases[] = {
      {"changed", [](const fs::path& job) { std::ofstream(job, std::ios::app) << "verify\n"; },
       "changed since production mode was entered", "line3.job - Ordevan"},
      {"gone", [](const fs::path& job) { fs::remove(job); }, "is gone", "line3.job - Ordevan"},
      {"a damaged lock",
       [this](const fs::path&) { std::ofstream(dir_.Path() / kProductionModeFileName) << "{"; },
       "is damaged", "Production mode - Ordevan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Connect();
    const fs::path job = WriteJob();
    OpenJob(job);
    ASSERT_TRUE(app_->Lock().JobOpen());
    c.meddle(job);
    ModalAnswerer modals;
    QStringList texts;
    modals.Expect(QStringLiteral("message_box"), KeepText(texts));
    Restart();
    ASSERT_TRUE(WaitForTheUnit()) << Form().logText << "|" << app_->Lock().Problem() << "|"
                                  << texts.join(QLatin1Char('|')).toStdString() << "|"
                                  << modals.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(app_->Lock().JobOpen());
    EXPECT_TRUE(Frame().SettingsLocked());
    EXPECT_EQ(Frame().windowTitle(), QString::fromLatin1(c.title));
    EXPECT_NE(app_->Lock().Problem().find(c.why), std::string::npos) << app_->Lock().Problem();
    const int programs = Packets("PROGRAM");
    Key(Qt::Key_F5);
    EXPECT_EQ(Packets("PROGRAM"), programs);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Program was not run: production mode holds")))
        << texts.last().toStdString();
    EXPECT_TRUE(texts.last().contains(QString::fromLatin1(c.why))) << texts.last().toStdString();

    AnswerUnlock({"SIMTEST"});
    ClickMenuItem(0, command_id::kLeaveProduction);
    EXPECT_FALSE(Frame().SettingsLocked());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Untitled - Ordevan"));
    EXPECT_EQ(Lock().kind, ProductionModeRead::Kind::kNone);
  }
}

// Exit and closing the window ask the unit's password as Leave does; the lock stays for the next
// start. Every try is an access record with the shift, never the password.
TEST_F(ProductionLockTest, ExitInProductionModeAsksThePassword) {
  Connect();
  OpenJob(WriteJob());
  ModalAnswerer modals;
  QStringList texts;
  modals.Expect(QStringLiteral("message_box"), KeepText(texts));

  AnswerUnlock({"WRONG"});
  EXPECT_FALSE(Frame().close());
  EXPECT_TRUE(Frame().isVisible());
  EXPECT_EQ(texts, QStringList{QStringLiteral("Error : Password!   ")});
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Exit: the unit refused the password; 4 tries left before the window "
                           "sends none for 60 s"));
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1], "The unit refused the password: 4 tries left.");

  // Without the unit nothing can be checked: the window stays.
  Frame().Dispatch(command_id::kUsbDisconnect);
  texts.clear();
  EXPECT_FALSE(Frame().close());
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].contains(QStringLiteral("Connect the unit (USB Connect, F2) first")));
  Connect();

  AnswerUnlock({"SIMTEST"});
  Frame().Action(command_id::kAppExit)->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame().isVisible(); }, 5000));
  EXPECT_EQ(Packets("CHECK_PW"), 2);
  EXPECT_EQ(Lock().kind, ProductionModeRead::Kind::kLocked);
  EXPECT_EQ(Statuses("exit"), (std::vector<std::string>{"refused", "not-connected", "ok"}));
  ExpectWholeRecordLines();
  for (const nlohmann::json& r : AccessRecords()) {
    EXPECT_EQ(r["operator"], "ana");
    EXPECT_EQ(r["lot"], "2024-17");
    EXPECT_TRUE(r.contains("time") && r.contains("station"));
  }
  const std::string text = ReadAll(Records());
  EXPECT_EQ(text.find("WRONG"), std::string::npos);
  EXPECT_EQ(text.find("SIMTEST"), std::string::npos);
}

// The Check Password dialog of the lock stays open after a wrong try and says how many are left;
// after five it sends nothing for a minute of the console's clock.
TEST_F(ProductionLockTest, TheDialogStaysOpenCountsTheTriesAndRefusesForAMinute) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job);
  ModalAnswerer modals;
  QStringList boxes;
  modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
  QStringList notes;
  int sentBeforeTheMinute = -1;
  modals.Expect(QStringLiteral("dialog_171"), [&](QWidget* w) {
    auto* dialog = qobject_cast<CCheckPasswordDlg*>(w);
    ASSERT_NE(dialog, nullptr);
    QLineEdit* box = dialog->Box(password_dlg::kPassword);
    notes << dialog->Note()->text();
    for (int i = 0; i < 6; ++i) {
      box->setText(QStringLiteral("WRONG"));
      dialog->SendButton()->click();
      ASSERT_TRUE(dialog->isVisible());
      notes << dialog->Note()->text();
    }
    sentBeforeTheMinute = Packets("CHECK_PW");
    app_->Clock().Advance(std::chrono::seconds(61));
    box->setText(QStringLiteral("SIMTEST"));
    dialog->SendButton()->click();
  });
  ClickMenuItem(0, command_id::kLeaveProduction);
  EXPECT_EQ(sentBeforeTheMinute, 5);
  EXPECT_EQ(Packets("CHECK_PW"), 6);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
  ASSERT_EQ(notes.size(), 7);
  EXPECT_EQ(notes[0], QStringLiteral("The unit's password leaves production mode (5 tries left)."));
  EXPECT_EQ(notes[1], QStringLiteral("The unit refused the password: 4 tries left."));
  EXPECT_EQ(notes[4], QStringLiteral("The unit refused the password: 1 try left."));
  EXPECT_EQ(notes[5], QStringLiteral("The unit refused the password; no password goes to the "
                                     "unit for another 60 s: 5 wrong passwords were typed."));
  EXPECT_EQ(notes[6], QStringLiteral("Nothing was sent: no password goes to the unit for another "
                                     "60 s: 5 wrong passwords were typed."));
  EXPECT_FALSE(Frame().SettingsLocked());
  EXPECT_EQ(Statuses("leave-production"),
            (std::vector<std::string>{"refused", "refused", "refused", "refused", "refused",
                                      "locked-out", "ok"}));
  ExpectWholeRecordLines();
  // Each try names the job that was open, the last one too, which closed it.
  std::string error;
  const std::optional<std::string> sha = JobFileSha256(job.string(), error);
  ASSERT_TRUE(sha) << error;
  for (const nlohmann::json& r : AccessRecords()) EXPECT_EQ(r.value("job_sha256", ""), *sha);
}

// While the lock holds, the passwords of the other dialogs count among its tries: a guessed
// password could leave it. Outside production mode they go to the unit as always.
TEST_F(ProductionLockTest, EveryDialogsPasswordCountsAmongTheTriesWhileItHolds) {
  Connect();
  OpenJob(WriteJob());
  ModalAnswerer modals;
  QStringList boxes;
  modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
  const auto sixWrongClears = [this] {
    dialogs_.clearCount = [](QWidget*, const PasswordPress& clear) {
      for (int i = 0; i < 6; ++i) {
        std::string typed = "WRONG";
        clear(typed);
      }
    };
    View().Button(ctl::kClearCount)->click();
  };
  sixWrongClears();
  EXPECT_EQ(Packets("CLEARCOUNT"), 5);
  ASSERT_EQ(boxes.size(), 6);
  EXPECT_EQ(boxes[0], QStringLiteral("Error : Password!   "));
  EXPECT_EQ(boxes[5], QStringLiteral("No password goes to the unit for another 60 s: 5 wrong "
                                     "passwords were typed."));
  EXPECT_TRUE(Frame().ActivityPane()->text().startsWith(
      QStringLiteral("Clear Count: nothing was sent; no password goes to the unit for another")))
      << Frame().ActivityPane()->text().toStdString();
  // Leaving sends nothing meanwhile.
  AnswerUnlock({"SIMTEST"});
  ClickMenuItem(0, command_id::kLeaveProduction);
  EXPECT_EQ(Packets("CHECK_PW"), 0);
  EXPECT_TRUE(Frame().SettingsLocked());
  ASSERT_FALSE(notes_.empty());
  EXPECT_TRUE(notes_[0].starts_with("Nothing is sent yet: no password goes to the unit"));

  app_->Clock().Advance(std::chrono::seconds(60));
  ClickMenuItem(0, command_id::kLeaveProduction);
  ASSERT_FALSE(Frame().SettingsLocked());
  boxes.clear();
  sixWrongClears();
  EXPECT_EQ(Packets("CLEARCOUNT"), 11);
  EXPECT_EQ(boxes, QStringList(6, QStringLiteral("Error : Password!   ")));
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Clear Count: the unit refused the password; type it again as it was "
                           "set"));
}

// A socket marked empty for the shift: the unit still programs eight, but its result shows
// greyed and counts neither as a part nor as a failure; the verdict and the log go by the
// others. Three fails in a row flag a socket; the chart and the parts per hour follow.
TEST_F(ProductionLockTest, AnEmptySocketIsKeptOutOfTheYield) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job);
  Shift()->EmptyBox(3)->click();
  EXPECT_EQ(TileOf(3), TileState::kEmpty);
  Key(Qt::Key_F4);
  sim_.MutateFaults([](unitsim::Faults& f) { f.programMask = 0x24; });
  NewLogLines();
  Key(Qt::Key_F5);
  EXPECT_EQ(Packets("PROGRAM"), 1);
  EXPECT_EQ(TileOf(3), TileState::kEmpty);
  EXPECT_EQ(TileOf(6), TileState::kFail);
  EXPECT_EQ(TileOf(1), TileState::kPass);
  EXPECT_EQ(Frame().Results()->Tile(3)->Word(), QStringLiteral("EMPTY"));
  EXPECT_EQ(View().MarkOf(3), SocketMark::kEmpty);
  EXPECT_EQ(Verdict(), QStringLiteral("\u2718 FAIL 1: 6"));
  EXPECT_EQ(NewLogLines().back(), "socket 6 failed");
  EXPECT_EQ(Frame().ActivityPane()->text(),
            QStringLiteral("Program: socket 6 failed (socket 3 empty)"));
  EXPECT_EQ(Cell("cycles", 3), "0");
  EXPECT_EQ(Cell("fails", 3), "0");
  EXPECT_FALSE(Shift()->Cell("cycles", 3)->isEnabled());
  EXPECT_EQ(Cell("cycles", 6), "1");
  EXPECT_EQ(Cell("fails", 6), "1");
  EXPECT_EQ(Cell("cycles", 0), "7");
  EXPECT_EQ(Cell("fails", 0), "1");
  EXPECT_EQ(Cell("yield", 0), "85.7");
  EXPECT_EQ(Shift()->PartsPerHour()->text(), QStringLiteral("-"));
  // The records name the shift.
  EXPECT_NE(ReadAll(Records()).find("\"operator\":\"ana\",\"lot\":\"2024-17\""), std::string::npos);
  // And the job they ran.
  std::string error;
  const std::optional<std::string> sha = JobFileSha256(job.string(), error);
  ASSERT_TRUE(sha) << error;
  EXPECT_NE(ReadAll(Records()).find("\"job_sha256\":\"" + *sha + "\""), std::string::npos);

  Key(Qt::Key_F5);
  EXPECT_EQ(Shift()->Flag(6)->text(), QString());
  app_->Clock().Advance(std::chrono::hours(1));
  Key(Qt::Key_F5);
  EXPECT_EQ(Shift()->Flag(6)->text(), QStringLiteral("\u26A0 3 in a row"));
  EXPECT_EQ(Shift()->Flag(1)->text(), QString());
  const QList<QPointF> chart = Shift()->ChartPoints();
  ASSERT_EQ(chart.size(), 3);
  EXPECT_DOUBLE_EQ(chart.back().x(), 3);
  EXPECT_DOUBLE_EQ(chart.back().y(), 100.0 * 18 / 21);
  // 21 parts in a little over an hour.
  bool number = false;
  const double perHour = Shift()->PartsPerHour()->text().toDouble(&number);
  EXPECT_TRUE(number) << Shift()->PartsPerHour()->text().toStdString();
  EXPECT_GT(perHour, 15);
  EXPECT_LE(perHour, 21);

  // Taken off again, the socket counts from the next cycle on.
  Shift()->EmptyBox(3)->click();
  EXPECT_EQ(Lock().record.emptySockets, SocketMask());
  Key(Qt::Key_F5);
  EXPECT_EQ(Cell("cycles", 3), "1");
  EXPECT_EQ(TileOf(3), TileState::kFail);
}

}  // namespace
// Without a record file of the station's, the job's own file beside it takes the lock's tries
// as it takes the cycles: each written whole, all in one chain.
class ProductionLockWithoutStationRecordsTest : public ProductionLockTest {
 protected:
  void Configure(StartOptions&) override {}
};

TEST_F(ProductionLockWithoutStationRecordsTest, TheJobsRecordFileTakesTheTriesInItsChain) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job);
  Key(Qt::Key_F4);
  Key(Qt::Key_F5);
  EXPECT_EQ(Packets("PROGRAM"), 1);
  AnswerUnlock({"WRONG", "SIMTEST"});
  ClickMenuItem(0, command_id::kLeaveProduction);
  EXPECT_FALSE(Frame().SettingsLocked());
  const fs::path records = fs::path(job).replace_extension(".jsonl");
  const std::string text = ReadAll(records);
  EXPECT_NE(text.find("\"operation\":\"program\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"operation\":\"leave-production\",\"outcome\":\"failed\",\"status\":\"refused\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"operation\":\"leave-production\",\"outcome\":\"ok\""),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(Records()));
  ExpectWholeRecordLines(records);
}

// A note the window's cycle journal holds at a start: recorded once as interrupted in the job's
// record file, before the unit hears anything, told in the log and a box, and removed; a note
// whose record the file holds already (the window ended between the two) is only removed.
TEST_F(ProductionLockWithoutStationRecordsTest, ACycleLeftInTheJournalIsRecordedOnceAtTheNextStart) {
  Connect();
  const fs::path job = WriteJob();
  OpenJob(job);
  Key(Qt::Key_Space);
  ASSERT_EQ(app_->Lock().CyclesRun(), 1);
  const fs::path records = fs::path(job).replace_extension(".jsonl");
  const fs::path note = dir_.Path() / "WindowCycleJournal.json";
  // Its record written, the cycle's note is gone.
  EXPECT_FALSE(fs::exists(note));
  const auto cycles = [&] {
    std::vector<nlohmann::json> found;
    std::ifstream in(records);
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      if (j.value("record", "") == "cycle") found.push_back(j);
    }
    return found;
  };
  ASSERT_EQ(cycles().size(), 1u);
  // The note as the window leaves it when it ends during a step: the record it would have had.
  nlohmann::json left = cycles()[0];
  left["outcome"] = "interrupted";
  left["steps"].back()["outcome"] = "interrupted";

  struct Case {
    const char* name;
    bool recordedAlready;
  };
  for (const Case c : {Case{"killed during program", false}, Case{"killed after its record", true}}) {
    SCOPED_TRACE(c.name);
    nlohmann::json written = left;
    if (!c.recordedAlready) written["record_id"] = "0190f3c2-6b1e-7c4a-9d2e-0a1b2c3d4e5f";
    std::ofstream(note) << written.dump() << "\n";
    const std::size_t before = cycles().size();
    int heard = -1;
    std::size_t recordedAtTheBox = 0;
    bool noteAtTheBox = true;
    QStringList texts;
    ModalAnswerer modals;
    modals.Expect(QStringLiteral("message_box"), [&](QWidget* w) {
      heard = Packets("GETINFO");
      recordedAtTheBox = cycles().size();
      noteAtTheBox = fs::exists(note);
      KeepText(texts)(w);
    });
    const int getinfo = Packets("GETINFO");
    Restart();
    ASSERT_TRUE(WaitForTheJob()) << Form().logText;
    ASSERT_EQ(texts.size(), 1) << modals.Seen().join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(fs::exists(note));
    EXPECT_FALSE(noteAtTheBox);
    // Told before the unit was asked anything, the record already in the file.
    EXPECT_EQ(heard, getinfo);
    const std::vector<nlohmann::json> now = cycles();
    ASSERT_EQ(now.size(), before + (c.recordedAlready ? 0 : 1));
    EXPECT_EQ(recordedAtTheBox, now.size());
    const std::string cycle = "cycle " + std::to_string(left["cycle"].get<uint64_t>());
    const std::string text = texts[0].toStdString();
    if (c.recordedAlready) {
      EXPECT_NE(text.find("the record of " + cycle), std::string::npos) << text;
      EXPECT_NE(text.find("already"), std::string::npos) << text;
    } else {
      EXPECT_EQ(now.back()["outcome"], "interrupted");
      EXPECT_EQ(now.back()["record_id"], written["record_id"]);
      EXPECT_NE(text.find(cycle + " of station"), std::string::npos) << text;
      EXPECT_NE(text.find("was cut short during program"), std::string::npos) << text;
      EXPECT_NE(text.find("check the parts of that cycle in sockets 1 to 8 by hand"),
                std::string::npos);
    }
    EXPECT_NE(Form().logText.find(texts[0].toStdString().substr(0, 40)), std::string::npos)
        << Form().logText;
    ExpectWholeRecordLines(records);
  }
}

}  // namespace ordevan::ui::testing
