// `ordevan-cli publish` as a program: its usage errors, a run to the end of the files, a
// publisher killed at any point that loses and doubles nothing, and its last will.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>

#include "PlantServers.h"
#include "support/RecordMaker.h"

namespace ordevan::publish {
namespace {

using plant::WaitFor;


// Child::Start sends stdout and stderr to one log, so `err` receives both. `code` is the exit
// code, or -1 when a signal ended the program; 127 means execv could not start it.
struct Outcome {
  int code = -1;
  std::string err, out;
};

// The program to its end, its outputs in files of `dir`.
Outcome RunCli(const testing::TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORDEVAN_CLI, "--no-config"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto log = dir.Path() / "publish.log";
  // Child opens its log with O_APPEND, so a second run in the same folder would otherwise hand
  // back the first run's messages with its own.
  std::filesystem::remove(log);
  plant::Child child(argv, log.string(), false);
  Outcome o;
  o.code = child.Wait();
  o.err = testing::ReadAll(log);
  return o;
}

void WriteCycles(const std::filesystem::path& file, uint64_t cycles, const std::string& station) {
  benchrecords::MakerOptions o;
  o.cycles = cycles;
  o.cyclesOnly = true;  // one row each
  // Appending lets a test build one file from several calls, with lines of its own between them.
  std::ofstream out(file, std::ios::app);
  const std::string from = "\"station\":\"line 3:/dev/ttyACM0\"";
  const std::string to = "\"station\":" + nlohmann::json(station).dump();
  benchrecords::MakeRecords(o, [&](std::string line) {
    // The exact station text has to be in the line: when find gives npos, replace throws
    // std::out_of_range, so a changed maker stops the test instead of leaving the wrong station.
    line.replace(line.find(from), from.size(), to);
    out << line << "\n";
  });
}

TEST(PublishProgram, UnfitSettingsAreUsageErrorsAndNothingIsSent) {
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 1, "usage");
  const auto open = dir.Path() / "open-password";
  std::ofstream(open) << "secret\n";
  ::chmod(open.c_str(), 0644);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"publish", "--record", file.string()}, "nowhere to publish to"},
      {{"publish", "--mqtt", "mqtt://127.0.0.1:1"}, "which record files?"},
      {{"publish", "--record", file.string(), "--database", "host=db password=secret"},
       "holds a password"},
      {{"publish", "--record", file.string(), "--mqtt", "http://broker"}, "does not start with mqtt://"},
      {{"publish", "--record", file.string(), "--mqtt", "mqtt://b", "--mqtt-user", "u",
        "--mqtt-password-file", open.string()},
       "may be read by others"},
      {{"publish", "--record", file.string(), "--mqtt-user", "u"}, "need the broker"},
      {{"publish", "--init-db"}, "--init-db needs the database"},
      {{"stats", "--record", file.string()}, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = RunCli(dir, c.args);
    // The `stats` case names no text, so its result is passed over; the others must end with code
    // 2.
    if (!*c.says) continue;
    EXPECT_EQ(o.code, 2) << c.args[1] << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The same word stands in the password file and in the --database argument, so one search
    // covers both.
    EXPECT_EQ(o.err.find("secret"), std::string::npos) << o.err;
  }
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".mqtt.cursor"));
}

TEST(PublishProgram, KilledAtAnyPointItLosesNothingAndDoublesNothing) {
  plant::Servers& s = plant::SharedServers();
  testing::TempDir dir;
  const Outcome init = RunCli(dir, {"publish", "--init-db", "--database", s.database.Conninfo()});
  ASSERT_EQ(init.code, 0) << init.err;
  const auto file = dir.Path() / "cycles.jsonl";
  WriteCycles(file, 8000, "killed");
  std::ofstream(file, std::ios::app) << "{\"record\":\"cycle\",\"cut\n";
  WriteCycles(file, 1, "killed-after");
  const std::vector<std::string> publish = {ORDEVAN_CLI, "--no-config", "--station", "killer-pc",
                                            "publish", "--record", file.string(), "--drain",
                                            "--database", s.database.Conninfo(), "--mqtt",
                                            s.broker.Url(), "--mqtt-topic-prefix", "kill-test"};
  // Subscribed before the first run, so that the states of each run arrive in order.
  plant::Subscriber status(s.broker.Port(), "kill-test/killer-pc/status");
  ASSERT_TRUE(WaitFor([&] { return status.Subscribed(); }));
  const auto count = [&] { return s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = 'killed'"); };
  const auto killedLog = dir.Path() / "killed.log";
  for (int kill = 0; kill < 3; ++kill) {
    const long long before = count();
    // Each run takes up where the killed one stopped, so `before` is read anew; a count above it
    // proves that this run itself wrote rows.
    plant::Child child(publish, killedLog.string(), false);
    // In the middle of the work: once the run's first batch is in.
    WaitFor([&] { return count() > before || !child.Running(); });
    // Running() also reaps a child that has ended and forgets its pid, so the SIGKILL below cannot
    // hit a stranger's process.
    EXPECT_TRUE(child.Running()) << "the run ended before it could be killed";
    child.Stop(SIGKILL);
  }
  // Rows must still be missing here, or the last run would have nothing to recover.
  EXPECT_LT(count(), 8000);
  // The will: the broker says offline for the publisher that vanished.
  ASSERT_TRUE(WaitFor([&] {
    const auto m = status.Messages();
    return !m.empty() && nlohmann::json::parse(m.back().payload)["state"] == "offline";
  }));
  // RunCli puts the program and --no-config in front itself, so the first two arguments are left
  // out.
  const Outcome last = RunCli(dir, std::vector<std::string>(publish.begin() + 2, publish.end()));
  EXPECT_EQ(last.code, 0) << last.err;
  // 8000 rows with 8000 distinct cycles: a lost record would lower both numbers, a doubled one
  // would raise only the first.
  EXPECT_EQ(count(), 8000);
  EXPECT_EQ(s.database.Count("SELECT count(DISTINCT cycle) FROM ordevan.cycles WHERE station = 'killed'"), 8000);
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station = 'killed-after'"), 1);
  EXPECT_NE(last.err.find(file.string() + ":8001 (byte "), std::string::npos) << last.err;
  EXPECT_NE(last.err.find("a damaged line is skipped: not JSON"), std::string::npos) << last.err;
  EXPECT_NE(last.err.find("every record is delivered"), std::string::npos) << last.err;
  // A clean end says offline itself; before it, online.
  const auto m = status.Messages();
  // The last two messages belong to the final run; the size check keeps `m.size() - 2` from
  // wrapping below zero.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(m[m.size() - 2].payload)["state"], "online");
  EXPECT_EQ(nlohmann::json::parse(m.back().payload)["state"], "offline");
  EXPECT_EQ(nlohmann::json::parse(m.back().payload)["station"], "killer-pc");
}

}  // namespace
}  // namespace ordevan::publish
