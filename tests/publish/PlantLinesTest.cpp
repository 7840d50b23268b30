// Several stations, one plant: two line processes of four simulated units each on one PC,
// publishing with --publish to one broker and one database, and a third process (the broker's
// own command-line subscriber) taking every record; a station whose sinks are away cycles on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "PlantServers.h"

namespace ordevan::publish {
namespace {

using plant::WaitFor;


std::string DemoJob(const testing::TempDir& dir) {
  const auto job = dir.Path() / "line.job";
  std::ofstream(job) << "connect\ndevice S3F94C8\nopen " << ORDEVAN_SOURCE_DIR
                     << "/examples/demo.hex\ndownload\nprogram\nverify\ndisconnect\n";
  return job.string();
}

// A configuration that names the plant's broker and database.
std::string PlantConfig(const testing::TempDir& dir, const std::string& name, const std::string& broker,
                        const std::string& database) {
  const auto conf = dir.Path() / (name + ".conf");
  std::ofstream(conf) << "mqtt = " << broker << "\nmqtt-topic-prefix = plant\ndatabase = "
                      << database << "\n";
  return conf.string();
}

// A simulated unit in its own process, at a link of `dir`.
class Unit {
 public:
  Unit(const testing::TempDir& dir, const std::string& name)
      : link_((dir.Path() / name).string()),
        child_({ORDEVAN_UNITSIM, "--link", link_}, (dir.Path() / (name + ".log")).string(), false) {
    WaitFor([&] { return std::filesystem::exists(link_); });
  }
  const std::string& Port() const { return link_; }

 private:
  std::string link_;
  plant::Child child_;
};

std::vector<nlohmann::json> Lines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::istringstream in(testing::ReadAll(file));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(PlantLines, TwoLinesPublishToOneBrokerAndOneDatabaseAndASubscriberSeesEveryRecord) {
  plant::Servers& s = plant::SharedServers();
  testing::TempDir dir;
  const std::vector<std::string> init = {ORDEVAN_CLI, "--no-config", "publish", "--init-db",
                                         "--database", s.database.Conninfo()};
  ASSERT_EQ(plant::Child(init, (dir.Path() / "init.log").string(), false).Wait(), 0);
  // The third process: every record of every station, and the statuses alongside.
  const auto taken = dir.Path() / "subscriber.out";
  plant::Child subscriber({"/usr/bin/stdbuf", "-oL", "/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                           std::to_string(s.broker.Port()), "-q", "1", "-d", "-t", "plant/+/records"},
                          taken.string(), false);
  ASSERT_TRUE(WaitFor([&] { return testing::ReadAll(taken).find("SUBACK") != std::string::npos; }));
  plant::Subscriber status(s.broker.Port(), "plant/+/status");
  ASSERT_TRUE(WaitFor([&] { return status.Subscribed(); }));

  constexpr int kCycles = 5;
  std::vector<std::unique_ptr<Unit>> units;
  std::vector<std::unique_ptr<plant::Child>> lines;
  const std::string job = DemoJob(dir);
  for (const std::string line : {"A", "B"}) {
    std::string ports;
    for (int n = 0; n < 4; ++n) {
      units.push_back(std::make_unique<Unit>(dir, "unit-" + line + std::to_string(n)));
      ports += (ports.empty() ? "" : ",") + units.back()->Port();
    }
    const auto data = dir.Path() / ("line-" + line);
    std::filesystem::create_directories(data);
    lines.push_back(std::make_unique<plant::Child>(
        std::vector<std::string>{ORDEVAN_CLI, "--config",
                                 PlantConfig(dir, "line-" + line, s.broker.Url(), s.database.Conninfo()),
                                 "--data-dir", data.string(), "--station", "line " + line, "--ports",
                                 ports, "--cycles", std::to_string(kCycles), "line", "--job", job,
                                 "--publish"},
        (dir.Path() / ("line-" + line + ".log")).string(), false));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]->Wait(), 0) << testing::ReadAll(dir.Path() / (i ? "line-B.log" : "line-A.log"));
  }

  // The database: every cycle of every unit once, each station's numbers complete.
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.cycles WHERE station LIKE 'line _:%'"), 40);
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM (SELECT station FROM ordevan.cycles WHERE station "
                             "LIKE 'line _:%' GROUP BY station HAVING count(DISTINCT cycle) = 5 AND "
                             "min(cycle) = 1 AND max(cycle) = 5) complete"),
            8);
  EXPECT_EQ(s.database.Count("SELECT count(*) FROM ordevan.socket_results r JOIN ordevan.cycles c "
                             "USING (record_id) WHERE c.station LIKE 'line _:%'"),
            320);

  // The subscriber took every record of both files, and the files' chains hold.
  std::set<std::string> seen;
  const std::regex id("\"record_id\":\"([0-9a-f-]{36})\"");
  const std::string out = testing::ReadAll(taken);
  for (auto it = std::sregex_iterator(out.begin(), out.end(), id); it != std::sregex_iterator(); ++it) {
    seen.insert((*it)[1]);
  }
  std::size_t records = 0;
  for (const std::string line : {"A", "B"}) {
    const auto file = dir.Path() / ("line-" + line) / "cycles.jsonl";
    for (const auto& record : Lines(file)) {
      ++records;
      EXPECT_TRUE(seen.count(record["record_id"])) << record.dump();
      EXPECT_EQ(record["station"].get<std::string>().rfind("line " + line + ":", 0), 0u);
    }
    const int verified = plant::Child({ORDEVAN_CLI, "verify-records", file.string()},
                                      (dir.Path() / "verify.log").string(), false)
                             .Wait();
    EXPECT_EQ(verified, 0) << testing::ReadAll(dir.Path() / "verify.log");
  }
  EXPECT_EQ(records, 2u * 4u * (1u + 3u * kCycles));  // a download each, three lines a cycle

  // Each line's retained status followed its units while it ran, and said offline at the end.
  for (const std::string line : {"A", "B"}) {
    std::vector<nlohmann::json> states;
    for (const auto& m : status.Messages()) {
      if (m.topic == "plant/line " + line + "/status") states.push_back(nlohmann::json::parse(m.payload));
    }
    ASSERT_GE(states.size(), 2u) << line;
    EXPECT_EQ(states.back()["state"], "offline");
    const auto& last = states[states.size() - 2];
    ASSERT_EQ(last["units"].size(), 4u) << last.dump();
    for (const auto& u : last["units"]) {
      EXPECT_EQ(u["state"], "stopped") << last.dump();
      EXPECT_EQ(u["cycles"], kCycles) << last.dump();
    }
    bool sawRunning = false;
    for (const auto& st : states) {
      for (const auto& u : st.value("units", nlohmann::json::array())) sawRunning |= u["state"] == "running";
    }
    EXPECT_TRUE(sawRunning) << line;
  }
}

// The sinks away: the station cycles as ever, records everything, says what is wrong once and
// leaves the rest in its file.
TEST(PlantLines, AStationWhoseSinksAreAwayCyclesOnAndKeepsItsRecords) {
  testing::TempDir dir;
  Unit unit(dir, "unit");
  const std::string conf =
      PlantConfig(dir, "away", "mqtt://127.0.0.1:" + std::to_string(plant::FreePort()),
                  "host=127.0.0.1 port=" + std::to_string(plant::FreePort()) + " user=ordevan dbname=x");
  const auto log = dir.Path() / "station.log";
  plant::Child station({ORDEVAN_CLI, "--config", conf, "--data-dir", dir.Path().string(), "--ports",
                        unit.Port(), "--cycles", "3", "station", "--job", DemoJob(dir), "--publish"},
                       log.string(), false);
  EXPECT_EQ(station.Wait(), 0) << testing::ReadAll(log);
  const auto records = Lines(dir.Path() / "cycles.jsonl");
  int cycles = 0;
  for (const auto& r : records) cycles += r["record"] == "cycle";
  EXPECT_EQ(cycles, 3);
  const std::string said = testing::ReadAll(log);
  std::size_t told = 0;
  for (std::size_t at = 0; (at = said.find("the broker cannot be reached", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(told, 1u) << said;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "cycles.jsonl.mqtt.cursor"));
}

}  // namespace
}  // namespace ordevan::publish
