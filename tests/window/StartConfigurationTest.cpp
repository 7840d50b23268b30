// The window's command line under the workstation's configuration: the same core reads it, the
// command line wins, and a file that cannot be taken keeps the window from opening.
#include <gtest/gtest.h>

#include <optional>

#include <fstream>
#include <map>

#include "window/StartOptions.h"
#include "support/TempDir.h"

namespace ordevan::ui::testing {
namespace {

// Runs command lines through Parse against configuration text that each test writes itself, then
// checks the outcome, the message and the options. Sources writes the text to ordevan.conf in the
// test's directory and returns the places to read from; Parse takes those along with the
// arguments. The file name is fixed, so a second call with the same directory replaces the text
// that earlier sources point to. The system file is named but never created here, and the
// environment is a map held by the test.
ConfigSources Sources(const ordevan::testing::TempDir& dir, const std::string& userFile,
                      std::map<std::string, std::string>* environment = nullptr) {
  ConfigSources s;
  s.userFile = (dir.Path() / "ordevan.conf").string();
  std::ofstream(s.userFile, std::ios::binary) << userFile;
  s.systemFile = (dir.Path() / "no-system.conf").string();
  // The map is captured by pointer, so it must outlive each use of these sources. A missing name
  // gives null, as std::getenv does for an unset variable.
  s.getenv = [environment](const char* name) -> const char* {
    if (!environment) return nullptr;
    const auto it = environment->find(name);
    return it == environment->end() ? nullptr : it->second.c_str();
  };
  return s;
}

ParsedCommandLine Parse(QStringList args, const ConfigSources& sources) {
  // The program name takes the first place, as in argv, so the tests list only the real arguments.
  args.prepend(QStringLiteral("ordevan"));
  return ParseCommandLine(args, sources);
}

TEST(StartConfiguration, TheFileFillsWhatTheCommandLineLeavesOpen) {
  ordevan::testing::TempDir dir;
  // The file sets record as well; the path expected below is this one, so the environment wins
  // over the file.
  std::map<std::string, std::string> environment{{"ORDEVAN_RECORD", "/srv/line/cycles.jsonl"}};
  const ConfigSources sources =
      Sources(dir, "ports = /dev/ttyACM4\nlog-file = /var/log/ordevan/console.log\n"
                   "log-timestamps = yes\nmaintenance = never\nrecord = ignored\n"
                   "station = bench 2\noperator = Dana\ndata-dir = /srv/line\n",
              &environment);
  ParsedCommandLine p = Parse({}, sources);
  ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.text.toStdString();
  EXPECT_EQ(p.options.ports, "/dev/ttyACM4");
  EXPECT_EQ(p.options.dataDir, "/srv/line");
  EXPECT_EQ(p.options.logFile, "/var/log/ordevan/console.log");
  EXPECT_EQ(p.options.recordFile, "/srv/line/cycles.jsonl");
  EXPECT_TRUE(p.options.logTimestamps);
  EXPECT_EQ(p.options.maintenance, MaintenancePolicy::kNever);
  EXPECT_EQ(p.options.station, "bench 2");
  EXPECT_EQ(p.options.operatorName, "Dana");

  // Each of these options contradicts a value in the same file: /dev/ttyUSB0 has to replace
  // /dev/ttyACM4, and --no-log-timestamps has to undo the file's yes.
  p = Parse({"--ports", "/dev/ttyUSB0", "--data-dir", "/srv/d", "--no-log-timestamps",
             "--maintenance", "ask"},
            sources);
  ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.text.toStdString();
  EXPECT_EQ(p.options.ports, "/dev/ttyUSB0");
  EXPECT_EQ(p.options.dataDir, "/srv/d");
  EXPECT_FALSE(p.options.logTimestamps);
  EXPECT_EQ(p.options.maintenance, MaintenancePolicy::kAsk);

  p = Parse({"--no-config"}, sources);
  ASSERT_EQ(p.outcome, ParseOutcome::Run);
  EXPECT_FALSE(p.options.ports);
  EXPECT_EQ(p.options.recordFile, "/srv/line/cycles.jsonl");  // the environment still counts
}

TEST(StartConfiguration, AnUnfitFileOrOptionStopsTheStart) {
  ordevan::testing::TempDir dir;
  const ConfigSources sources = Sources(dir, "ports = /dev/ttyACM0\nlog-stamps = yes\n");
  const ParsedCommandLine p = Parse({}, sources);
  EXPECT_EQ(p.outcome, ParseOutcome::ConfigError);
  // The whole message is compared, so adding, renaming or reordering a configuration key means
  // changing this list too.
  EXPECT_EQ(p.text.toStdString(), sources.userFile + ":2: unknown key \"log-stamps\"; the keys "
                                                     "are ports, data-dir, record, log-file, "
                                                     "log-timestamps, maintenance, station, operator, "
                                                     "work-order, product, "
                                                     "require-sealed-jobs, "
                                                     "mqtt, mqtt-topic-prefix, mqtt-client-id, "
                                                     "mqtt-ca-file, mqtt-cert-file, mqtt-key-file, "
                                                     "mqtt-user, mqtt-password-file, database, "
                                                     "socket-life, cycle-key");
  EXPECT_EQ(Parse({"--no-config"}, sources).outcome, ParseOutcome::Run);
  // This overwrites the unfit file with an empty one, so the failures below come from the
  // arguments alone.
  const ConfigSources fine = Sources(dir, "");
  // Bad arguments give Error, while a bad file gives ConfigError. The second list names a file and
  // forbids one at once.
  for (const QStringList& bad : {QStringList{"--maintenance", "sometimes"},
                                 QStringList{"--config", "x.conf", "--no-config"}}) {
    EXPECT_EQ(Parse(bad, fine).outcome, ParseOutcome::Error) << bad.join(' ').toStdString();
  }
  // A file asked for by name has to exist, whereas the absent system file did not stop the runs
  // above.
  const ParsedCommandLine missing =
      Parse({"--config", QString::fromStdString((dir.Path() / "none.conf").string())}, fine);
  EXPECT_EQ(missing.outcome, ParseOutcome::ConfigError);
  EXPECT_TRUE(missing.text.endsWith(QStringLiteral("none.conf does not exist")));
}

TEST(StartConfiguration, HelpTellsWhereEverythingComesFrom) {
  ordevan::testing::TempDir dir;
  const ParsedCommandLine p = Parse({"--help"}, Sources(dir, ""));
  ASSERT_EQ(p.outcome, ParseOutcome::Help);
  for (const char* part : {"--config <FILE>", "--maintenance <auto|ask|never>", "Ports:",
                           "Files:", "Environment:", "Configuration file:", "Exit codes:"}) {
    EXPECT_TRUE(p.text.contains(QString::fromLatin1(part))) << part;
  }
}

// The foot switch's key for production mode's cycle: one key as Qt names it, or the start stops.
TEST(StartConfiguration, TheCycleKeyIsOneKey) {
  ordevan::testing::TempDir dir;
  struct Case {
    const char* value;
    std::optional<QKeyCombination> key;  // none: refused
  } cases[] = {
      {"F12", QKeyCombination(Qt::Key_F12)},
      {"Ctrl+B", QKeyCombination(Qt::ControlModifier, Qt::Key_B)},
      {"F12, F11", std::nullopt},
      {"Pedal", std::nullopt},
  };
  // "F12, F11" is a sequence of two keys in Qt's notation and "Pedal" names no key, so both are
  // refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ParsedCommandLine p = Parse({}, Sources(dir, std::string("cycle-key = ") + c.value + "\n"));
    if (!c.key) {
      EXPECT_EQ(p.outcome, ParseOutcome::ConfigError);
      EXPECT_TRUE(p.text.startsWith(QStringLiteral("cycle-key: "))) << p.text.toStdString();
      continue;
    }
    ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.text.toStdString();
    EXPECT_EQ(p.options.cycleKey, c.key);
  }
  // Without the setting the key stays empty; no default takes its place.
  EXPECT_EQ(Parse({}, Sources(dir, "")).options.cycleKey, std::nullopt);
}

}  // namespace
}  // namespace ordevan::ui::testing

