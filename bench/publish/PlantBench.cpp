// The plant publisher's acceptance figures, against a real mosquitto and PostgreSQL started
// here on loopback ports (as "nobody" under root), with record files a line would write:
//
//   bench_plant stats [--cli PATH] [--baseline PATH] [--cycles N] [--rounds R]
//       stats over N station cycles (three lines each), this build against another, by turns
//   bench_plant drain [--cycles N] [--rounds R]
//       a backlog of N cycle records delivered to both sinks once they are up; the publisher's
//       throughput into the database against psql \copy of the same rows into the same table
//   bench_plant kill [--cycles N] [--kills K]
//       the publisher killed with SIGKILL at random points K times, then run to the end:
//       rows, duplicates, the record ids a subscriber saw
//   bench_plant outage [--cycles N] [--rate R] [--every S] [--long S] [--units U]
//       a line writing R cycles a second while the broker and the database are each killed
//       and restarted every S seconds, with one outage of both of --long seconds; the
//       publisher's memory across that outage. With --units U, the line is a real one: the
//       program's `line` of U simulated units (--stage-gap MS paces them), its record file
//       followed by the publisher and checked by verify-records at the end
//   bench_plant cycletime [--cycles N] [--rounds R] [--control 1]
//       a station's cycle time with --publish (the publisher on its thread, delivering to both
//       sinks) against without, round by round in one run, its unit paced at 115200 bit/s;
//       --control 1 runs the odd rounds without the publisher too (the difference that the
//       machine's noise alone makes)
//
// Figures are printed, never judged: run it on a quiet machine. Release build.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "../../tests/publish/PlantServers.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "job/StepTable.h"
#include "station/Station.h"
#include "console/Console.h"
#include "publish/StationPublisher.h"
#include "records/RecordFile.h"
#include "support/RecordMaker.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

using Clock = std::chrono::steady_clock;
using plant::WaitFor;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Works on a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values, not their mean: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The search starts at 2 because argv[1] is the mode. The first match wins, and a name standing
// last, with no value after it, gives the fallback.
std::string Arg(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return argv[i + 1];
  }
  return fallback;
}

// The cycle lines only (one row each in ordevan.cycles), from cycle `first` on.
void WriteCycles(const std::filesystem::path& file, uint64_t cycles, uint64_t first = 1,
                 int stations = 4) {
  benchrecords::MakerOptions o;
  o.cycles = cycles;
  o.firstCycle = first;
  o.stations = stations;
  o.cyclesOnly = true;
  // Appending lets the outage run call this again and again on one file. The stream closes on
  // return, so by then the lines have been handed to the system, where the publisher can read
  // them.
  std::ofstream out(file, std::ios::app);
  benchrecords::MakeRecords(o, [&](const std::string& line) { out << line << "\n"; });
}

// Blocks until the program ends, so a clock read around this call measures the whole process,
// start-up included.
int RunWait(const std::vector<std::string>& argv, const std::string& log) {
  plant::Child c(argv, log, false);
  return c.Wait();
}

// A subscriber with a session the broker keeps across its restarts.
class KeptSubscriber {
 public:
  KeptSubscriber(int port, const std::string& topic) : topic_(topic) {
    mosquitto_lib_init();
    // A fixed client id with clean session off makes the broker hold the subscription and queue
    // QoS 1 messages while this client is away. The last argument comes back to the callbacks as
    // self.
    m_ = mosquitto_new("bench-subscriber", false, this);
    // Retries a lost connection after 1 to 2 seconds without exponential growth, so a broker
    // restart costs the subscriber little time.
    mosquitto_reconnect_delay_set(m_, 1, 2, false);
    // Subscribing in the connect callback repeats the subscription after each successful
    // reconnect, so it does not depend on the broker having kept the session.
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<KeptSubscriber*>(self)->topic_.c_str(), 1);
    });
    // Runs on mosquitto's network thread while the benchmark polls Ids(), hence the lock.
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<KeptSubscriber*>(self);
      const std::string payload(static_cast<const char*>(msg->payload), std::size_t(msg->payloadlen));
      // The searched text is 13 characters long, so the id starts at at + 13, and the next 36
      // characters are taken as the id. Messages without the field are left out of both counts.
      const std::size_t at = payload.find("\"record_id\":\"");
      if (at == std::string::npos) return;
      std::lock_guard<std::mutex> lock(s->mutex_);
      // The set absorbs a message delivered again, while messages_ still counts it; the difference
      // between the two shows the repeats.
      s->ids_.insert(payload.substr(at + 13, 36));
      ++s->messages_;
    });
    // Starts the connection, with a keepalive of 10 seconds, and then the thread that carries it
    // on and runs the callbacks.
    mosquitto_connect(m_, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_);
  }
  ~KeptSubscriber() {
    // The order matters: disconnecting lets the network thread end, the unforced stop waits for
    // it, and after that no callback can use the handle or this object.
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }
  std::size_t Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.size();
  }
  std::size_t Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  mosquitto* m_;
  std::string topic_;
  // Guards ids_ and messages_, which the network thread writes and the benchmark's thread reads.
  std::mutex mutex_;
  std::set<std::string> ids_;
  std::size_t messages_ = 0;
};

// The servers a benchmark runs against. Member order counts: the database is built from dir, and
// destruction goes in reverse, so the broker and the database go before the folder they were
// given.
struct Plant {
  testing::TempDir dir;
  plant::Database database{dir};
  std::unique_ptr<plant::Broker> broker;
  Plant() {
    database.Start();
    // A broker that keeps its sessions and messages across a restart.
    plant::Broker::Options kept;
    kept.persist = true;
    broker = std::make_unique<plant::Broker>(dir, kept);
    broker->Start();
    const std::string init = (dir.Path() / "init.log").string();
    // The program under test creates its own tables here, so the database must already be up and
    // later queries on ordevan.cycles rely on this step.
    RunWait({ORDEVAN_CLI, "--no-config", "publish", "--init-db", "--database", database.Conninfo()}, init);
  }
  // Builds the argument list and starts nothing. Callers that want the publisher to end by itself
  // append --drain; the kill and outage runs leave it out and stop the process by a signal.
  std::vector<std::string> Publish(const std::filesystem::path& file, bool mqtt, bool db) const {
    std::vector<std::string> a = {ORDEVAN_CLI, "--no-config", "--station", "bench", "publish",
                                  "--record", file.string()};
    if (mqtt) a.insert(a.end(), {"--mqtt", broker->Url(), "--mqtt-topic-prefix", "bench"});
    if (db) a.insert(a.end(), {"--database", database.Conninfo()});
    return a;
  }
  long long Rows() const { return database.Count("SELECT count(*) FROM ordevan.cycles"); }
  // Rows() minus this is the number of duplicates.
  long long Distinct() const { return database.Count("SELECT count(DISTINCT record_id) FROM ordevan.cycles"); }
  // A failure is printed and the run goes on, which is why the drain run checks Rows() after it.
  void Clear() const {
    const std::string error = database.Query("TRUNCATE ordevan.cycles, ordevan.operations");
    if (!error.empty()) std::printf("  cannot empty the tables: %s\n", error.c_str());
  }
};

int Stats(int argc, char** argv) {
  const std::string cli = Arg(argc, argv, "--cli", ORDEVAN_CLI);
  const std::string baseline = Arg(argc, argv, "--baseline", "");
  const uint64_t cycles = std::stoull(Arg(argc, argv, "--cycles", "1000000"));
  const int rounds = std::stoi(Arg(argc, argv, "--rounds", "3"));
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  {
    // The block closes the stream, so the file is complete before its size is taken and the
    // programs read it.
    benchrecords::MakerOptions o;
    o.cycles = cycles;
    o.stations = 8;
    o.weak = {3, 6};
    std::ofstream out(file);
    benchrecords::MakeRecords(o, [&](const std::string& line) { out << line << "\n"; });
  }
  std::printf("stats over %llu station cycles (%.2f GB)\n", (unsigned long long)cycles,
              double(std::filesystem::file_size(file)) / 1e9);
  // This build stays at index 0 and the baseline, if given, at index 1; the speed-up below relies
  // on that order.
  std::vector<std::pair<std::string, std::string>> programs = {{"this build", cli}};
  if (!baseline.empty()) programs.push_back({"baseline", baseline});
  std::vector<std::vector<double>> times(programs.size());
  // The programs take turns inside each round, so a slow drift of the machine touches both alike
  // instead of falling on one of them.
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const auto start = Clock::now();
      RunWait({programs[p].second, "--no-config", "stats", file.string()}, (dir.Path() / "out").string());
      times[p].push_back(Seconds(Clock::now() - start));
    }
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("  %-10s  min %6.2f s  median %6.2f s\n", programs[p].first.c_str(),
                *std::min_element(times[p].begin(), times[p].end()), Median(times[p]));
  }
  // Baseline time over this build's time: 12 s against 3 s prints 4.0x, and a value below 1 means
  // this build is slower.
  if (programs.size() == 2) std::printf("  speed-up (median): %.1fx\n", Median(times[1]) / Median(times[0]));
  return 0;
}

int Drains(int argc, char** argv) {
  const uint64_t cycles = std::stoull(Arg(argc, argv, "--cycles", "10000"));
  const int rounds = std::stoi(Arg(argc, argv, "--rounds", "3"));
  Plant plant;
  const auto file = plant.dir.Path() / "cycles.jsonl";
  WriteCycles(file, cycles);
  const auto csv = plant.dir.Path() / "cycles.csv";
  std::vector<double> both, dbOnly, copy;
  for (int r = 0; r < rounds; ++r) {
    // The publisher's progress lies in a cursor file per sink beside the record file. Both have to
    // go along with the table rows, or the next drain would take the backlog for delivered.
    for (const char* cursor : {".mqtt.cursor", ".postgresql.cursor"}) std::filesystem::remove(file.string() + cursor);
    plant.Clear();
    auto args = plant.Publish(file, true, true);
    args.push_back("--drain");
    if (plant.Rows() != 0) std::printf("  round %d: the table is not empty\n", r);
    // The clock starts after the tables and cursors are reset and the emptiness check is done, so
    // it covers the publisher's process alone.
    auto start = Clock::now();
    RunWait(args, (plant.dir.Path() / "drain.log").string());
    both.push_back(Seconds(Clock::now() - start));
    if (plant.Rows() != (long long)cycles) std::printf("  round %d: %lld rows, not %llu\n", r, plant.Rows(), (unsigned long long)cycles);

    // The database alone, and psql \copy of the same rows into the same table.
    std::filesystem::remove(file.string() + ".postgresql.cursor");
    // With the database cursor removed and the tables emptied, the same backlog goes out again,
    // this time without the broker.
    plant.Clear();
    args = plant.Publish(file, false, true);
    args.push_back("--drain");
    start = Clock::now();
    RunWait(args, (plant.dir.Path() / "db.log").string());
    dbOnly.push_back(Seconds(Clock::now() - start));
    const std::string psql = "/usr/bin/psql";
    // Exports the rows the publisher has just stored, so \copy later loads the very same data.
    // This has to happen before the tables are emptied again, and it is not timed.
    RunWait({psql, plant.database.Conninfo(), "-q", "-c",
             "\\copy ordevan.cycles TO '" + csv.string() + "' (FORMAT csv)"},
            (plant.dir.Path() / "copy.log").string());
    plant.Clear();
    if (plant.Rows() != 0) std::printf("  round %d: the table is not empty before \\copy\n", r);
    // Like the publisher's figure, this one includes starting the process and connecting, so the
    // two compare.
    start = Clock::now();
    const int copied = RunWait({psql, plant.database.Conninfo(), "-q", "-c",
                                "\\copy ordevan.cycles FROM '" + csv.string() + "' (FORMAT csv)"},
                               (plant.dir.Path() / "copy.log").string());
    copy.push_back(Seconds(Clock::now() - start));
    if (copied != 0) std::printf("  round %d: \\copy failed\n", r);
    if (plant.Rows() != (long long)cycles) std::printf("  round %d: \\copy left %lld rows\n", r, plant.Rows());
  }
  std::printf("a backlog of %llu cycle records, both sinks up (whole process, median of %d):\n",
              (unsigned long long)cycles, rounds);
  std::printf("  drained to the broker and the database in %.2f s\n", Median(both));
  std::printf("  into the database alone: %.2f s, %.0f records/s\n", Median(dbOnly), double(cycles) / Median(dbOnly));
  std::printf("  psql \\copy of the same rows into ordevan.cycles: %.2f s, %.0f records/s\n", Median(copy),
              double(cycles) / Median(copy));
  // Both handle the same number of records, so the throughput ratio is the inverse ratio of the
  // times: 0.2 s for \copy and 0.5 s for the publisher give 0.40.
  std::printf("  publisher / \\copy throughput: %.2f\n", Median(copy) / Median(dbOnly));
  return 0;
}

int Kills(int argc, char** argv) {
  const uint64_t cycles = std::stoull(Arg(argc, argv, "--cycles", "10000"));
  const int kills = std::stoi(Arg(argc, argv, "--kills", "20"));
  Plant plant;
  KeptSubscriber subscriber(plant.broker->Port(), "bench/#");
  // The condition is never true, so this is a plain pause of 300 ms. It gives the subscriber time
  // to subscribe, since the broker queues nothing for a session it does not know yet.
  WaitFor([&] { return false; }, std::chrono::milliseconds(300));
  const auto file = plant.dir.Path() / "cycles.jsonl";
  WriteCycles(file, cycles);
  // Seeded from the system, so the kill points differ from run to run.
  std::mt19937 random(std::random_device{}());
  const auto args = plant.Publish(file, true, true);
  int killed = 0;
  for (int k = 0; k < kills; ++k) {
    // Each publisher gets the same arguments and the same file, so it has to go on from whatever
    // state its killed predecessor left.
    plant::Child c(args, (plant.dir.Path() / "kill.log").string(), false);
    std::uniform_int_distribution<int> after(20, 400);
    // Waits a random 20 to 400 ms, but ends early if the publisher exits by itself; such a process
    // is not counted in killed.
    WaitFor([&] { return !c.Running(); }, std::chrono::milliseconds(after(random)));
    if (c.Running()) ++killed;
    c.Stop(SIGKILL);
  }
  // The last run goes undisturbed to the end of the file, so whatever the kills left undelivered
  // should arrive now.
  auto last = args;
  last.push_back("--drain");
  RunWait(last, (plant.dir.Path() / "last.log").string());
  // The subscriber can lag behind the publisher's exit. If the ids are still short after 30
  // seconds the run goes on and prints what was seen.
  WaitFor([&] { return subscriber.Ids() >= cycles; }, std::chrono::seconds(30));
  std::printf("the publisher killed with SIGKILL %d times (%d of them while it worked), then run to the end:\n",
              kills, killed);
  std::printf("  database: %lld rows of %llu, %lld distinct record ids, %lld duplicates\n", plant.Rows(),
              (unsigned long long)cycles, plant.Distinct(), plant.Rows() - plant.Distinct());
  std::printf("  subscriber: %zu of %llu record ids seen (%zu messages: some again, at least once)\n",
              subscriber.Ids(), (unsigned long long)cycles, subscriber.Messages());
  return 0;
}

// Reads the resident size from Linux's /proc. The 6 skips the label, and atoll passes over the
// blanks and stops at the unit. A process that is gone gives 0.
long long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

// A real line: the program's `line` of simulated units, as a plant runs it.
struct SimulatedLine {
  std::vector<std::unique_ptr<plant::Child>> units;
  std::string ports;
  // Starts one simulator process per unit and waits for its link to appear before adding it to
  // ports, so the line is given ports that exist. Two units give a list of the form unit0,unit1,
  // with full paths.
  SimulatedLine(const testing::TempDir& dir, int count, int stageGapMs) {
    for (int u = 0; u < count; ++u) {
      const std::string link = (dir.Path() / ("unit" + std::to_string(u))).string();
      units.push_back(std::make_unique<plant::Child>(
          std::vector<std::string>{ORDEVAN_UNITSIM, "--link", link, "--stage-gap", std::to_string(stageGapMs)},
          (dir.Path() / ("unit" + std::to_string(u) + ".log")).string(), false));
      WaitFor([&] { return std::filesystem::exists(link); });
      ports += (ports.empty() ? "" : ",") + link;
    }
  }
};

// The cycle lines of a record file so far.
uint64_t CycleLines(const std::filesystem::path& file) {
  // Reads the whole file on each call, which works while the line is still appending. Operation
  // lines lack the marker and are not counted; a file that cannot be opened gives 0.
  std::ifstream in(file);
  uint64_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find("\"record\":\"cycle\"") != std::string::npos;
  return n;
}

int Outage(int argc, char** argv) {
  const uint64_t cycles = std::stoull(Arg(argc, argv, "--cycles", "10000"));
  const double rate = std::stod(Arg(argc, argv, "--rate", "40"));
  const int every = std::stoi(Arg(argc, argv, "--every", "30"));
  const int longOutage = std::stoi(Arg(argc, argv, "--long", "120"));
  const int units = std::stoi(Arg(argc, argv, "--units", "0"));
  const int stageGap = std::stoi(Arg(argc, argv, "--stage-gap", "40"));
  Plant plant;
  KeptSubscriber subscriber(plant.broker->Port(), "bench/#");
  const auto lineDir = plant.dir.Path() / "line";
  std::filesystem::create_directories(lineDir);
  const auto file = lineDir / "cycles.jsonl";
  // Creates the file empty, so the publisher started next has something to follow before the line
  // writes its first record.
  std::ofstream(file).close();
  plant::Child publisher(plant.Publish(file, true, true), (plant.dir.Path() / "outage.log").string(), false);
  // Shared between the line's thread and this one: the thread sets writing to false as its last
  // act, after its final update of written.
  std::atomic<bool> writing{true};
  std::atomic<uint64_t> written{0};
  std::thread line;
  std::unique_ptr<SimulatedLine> simulated;
  if (units > 0) {
    // The program's own line: each unit runs its share of the cycles, as fast as the unit goes.
    simulated = std::make_unique<SimulatedLine>(plant.dir, units, stageGap);
    const auto job = plant.dir.Path() / "line.job";
    std::ofstream(job) << "connect\ndevice S3F94C8\nopen " << ORDEVAN_SOURCE_DIR
                       << "/examples/demo.hex\ndownload\nprogram\nverify\ndisconnect\n";
    line = std::thread([&, job] {
      // The cycles per unit are rounded up: 10000 cycles on 3 units give 3334 each. The total,
      // 10002, is what expected holds further down.
      const std::vector<std::string> argv = {ORDEVAN_CLI, "--no-config", "--data-dir", lineDir.string(),
                                             "--station", "bench", "--ports", simulated->ports,
                                             "--cycles", std::to_string((cycles + uint64_t(units) - 1) / uint64_t(units)),
                                             "line", "--job", job.string()};
      plant::Child child(argv, (plant.dir.Path() / "line.log").string(), false);
      // The line is a separate process, so its progress is read from its file twice a second.
      while (child.Running()) {
        written = CycleLines(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      // Counts once more after the process has ended, to take in lines written since the last
      // poll.
      written = CycleLines(file);
      writing = false;
    });
  } else {
    line = std::thread([&] {
      const auto start = Clock::now();
      // Four records at a time, with the cycle number going up by one each turn: c = 0 starts at
      // cycle 1, c = 4 at cycle 2.
      for (uint64_t c = 0; c < cycles; c += 4) {
        WriteCycles(file, 4, c / 4 + 1);
        written += 4;
        // The deadline is counted from the start, so the time spent writing does not add up. At 40
        // a second the first turn ends at 0.1 s and the second at 0.2 s.
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(1e6 * double(c + 4) / rate)));
      }
      writing = false;
    });
  }
  const uint64_t expected = units > 0 ? (cycles + uint64_t(units) - 1) / uint64_t(units) * uint64_t(units) : cycles;
  const auto start = Clock::now();
  bool longDone = false;
  long long rssBefore = 0, rssPeak = 0, rssAfter = 0, rowsBefore = 0;
  uint64_t backlog = 0;
  double backlogSeconds = 0;
  int restarts = 0;
  while (writing) {
    // Sleeps for the interval but wakes early when the line ends, so no restart is begun after the
    // last cycle.
    WaitFor([&] { return !writing; }, std::chrono::seconds(every));
    if (!writing) break;
    // The long outage happens once, on the first turn after more than twice the interval: with 30
    // s, once more than 60 s have passed.
    if (!longDone && Seconds(Clock::now() - start) > 2 * every) {
      // The long outage: both away, the line writing on; the publisher's memory watched.
      rssBefore = RssKiB(publisher.Pid());
      // Has to be asked before the database is killed; it is the base from which the backlog is
      // worked out.
      rowsBefore = plant.Rows();
      plant.broker->Kill();
      plant.database.Kill();
      const auto end = Clock::now() + std::chrono::seconds(longOutage);
      while (Clock::now() < end) {
        rssPeak = std::max(rssPeak, RssKiB(publisher.Pid()));
        // A plain one-second pause, so the peak is the highest of samples a second apart.
        WaitFor([] { return false; }, std::chrono::seconds(1));
      }
      // Taken while both servers are still away, so it shows the memory at the end of the outage,
      // not after the backlog has been delivered.
      rssAfter = RssKiB(publisher.Pid());
      plant.broker->Start();
      plant.database.Start();
      const auto back = Clock::now();
      // First the total written so far, which is the mark both sinks must reach. The line keeps
      // writing meanwhile, but later records do not move the mark.
      backlog = written.load();
      WaitFor([&] { return plant.Rows() >= (long long)backlog && subscriber.Ids() >= backlog; },
              std::chrono::seconds(60));
      backlogSeconds = Seconds(Clock::now() - back);
      // Now reduced to what piled up: 6000 written with 2400 rows before the outage leaves 3600.
      // The min keeps the unsigned value from wrapping below zero.
      backlog -= std::min<uint64_t>(backlog, uint64_t(rowsBefore));
      longDone = true;
      // Skips the short restart for this turn, so the long outage is not counted in restarts.
      continue;
    }
    // The broker is back before the database is killed, so in a short restart the two are taken
    // down one after the other.
    plant.broker->Kill();
    plant.broker->Start();
    plant.database.Kill();
    plant.database.Start();
    ++restarts;
  }
  // After the join the record file no longer grows, so the lines can be counted.
  line.join();
  const auto lineEnd = Clock::now();
  const double lineSeconds = Seconds(lineEnd - start);
  // Every record of the file (a real line writes its operations too) reaches the subscriber.
  const uint64_t recordLines = [&] {
    std::ifstream in(file);
    uint64_t n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }();
  // The two sinks have different marks: the table holds cycle rows alone, while the subscriber
  // sees an id for each line of the file. After 120 seconds the figures are printed as they stand.
  WaitFor([&] { return plant.Rows() >= (long long)expected && subscriber.Ids() >= recordLines; },
          std::chrono::seconds(120));
  const double drain = Seconds(Clock::now() - lineEnd);
  // The publisher was started without --drain, so it has to be told to stop.
  publisher.Stop(SIGTERM);
  std::printf("%llu cycles%s at %.0f a second; the broker and the database killed and restarted every %d s (%d times), "
              "one outage of both of %d s\n",
              (unsigned long long)expected,
              units > 0 ? (" of a line of " + std::to_string(units) + " simulated units").c_str() : "",
              double(expected) / lineSeconds, every, restarts, longOutage);
  // A station's numbers are complete when the count of distinct cycles equals the highest one: 1,
  // 2, 4 gives 3 against 4, so the query reports false.
  std::printf("  database: %lld rows, %lld distinct, cycle numbers per station complete: %s\n", plant.Rows(),
              plant.Distinct(),
              plant.database.Query("SELECT bool_and(n = m) FROM (SELECT count(DISTINCT cycle) n, max(cycle) m "
                                   "FROM ordevan.cycles GROUP BY station) s").c_str());
  std::printf("  subscriber: %zu of %llu record ids seen\n", subscriber.Ids(), (unsigned long long)recordLines);
  const std::string verifyLog = (plant.dir.Path() / "verify.log").string();
  // The exit code and the command's own output are printed side by side.
  const int verified = RunWait({ORDEVAN_CLI, "verify-records", file.string()}, verifyLog);
  std::printf("  verify-records on the line's file: exit %d: %s", verified, testing::ReadAll(verifyLog).c_str());
  std::printf("  the backlog of the long outage (%llu records) delivered to both %.1f s after they came back\n",
              (unsigned long long)backlog, backlogSeconds);
  std::printf("  caught up %.1f s after the line's last cycle\n", drain);
  std::printf("  publisher memory across the long outage: %lld KiB before, %lld KiB at most, %lld KiB after\n",
              rssBefore, rssPeak, rssAfter);
  return 0;
}

// Takes the value at index p times the count, rounded down, without interpolating: 250 values at
// 0.99 give index 247. The min holds the index inside the list when p is 1.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The station's cycle, trigger to trigger, with and without the publisher beside it: the same
// unit, the same record file, rounds taking turns.
int CycleTime(int argc, char** argv) {
  const int cycles = std::stoi(Arg(argc, argv, "--cycles", "100"));
  const int rounds = std::stoi(Arg(argc, argv, "--rounds", "6"));
  const bool control = Arg(argc, argv, "--control", "0") == "1";
  Plant plant;
  // One paced unit serves all rounds, so the wire's share of a cycle is the same with and without
  // the publisher.
  unitsim::Options paced;
  paced.behaviour.baud = 115200;
  unitsim::UnitSim unit(paced);
  if (!unit.Start()) return 1;
  const std::string directory = plant.dir.Path().string() + "/station/";
  std::filesystem::create_directories(directory);
  const std::string record = directory + "cycles.jsonl";
  std::string why;
  auto file = RecordFile::Open(record, {}, why);
  std::vector<job::Step> steps;
  station::StationJob job;
  // The second call needs the steps filled by the first, and the || skips it if parsing fails; why
  // then holds the reason for whichever failed.
  if (!job::ParseSteps({"device", "S3F94C8", "open", std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex",
                        "program", "verify"},
                       steps, why) ||
      !station::MakeStationJob(steps, job, why)) {
    std::fprintf(stderr, "bench_plant: %s\n", why.c_str());
    return 1;
  }
  publish::PublishRequest request;
  request.mqtt = plant.broker->Url();
  request.topicPrefix = "bench";
  request.database = plant.database.Conninfo();
  std::vector<double> with, without;
  // The station's output goes to the null device, so the terminal's speed does not enter the cycle
  // time.
  std::FILE* quiet = std::fopen("/dev/null", "w");
  for (int round = 0; round < rounds; ++round) {
    // Odd rounds go into the list with in either mode. With --control 1 they run without a
    // publisher, so the two lists differ by noise alone.
    const bool odd = round % 2 == 1;
    const bool publishing = odd && !control;
    std::unique_ptr<publish::StationPublisher> publisher;
    if (publishing) {
      // Started before the station, on the same record file the station writes to, and new for
      // each publishing round.
      publisher = publish::StationPublisher::Start(request, record, "bench", [](const std::string&) {}, why);
      if (!publisher) {
        std::fprintf(stderr, "bench_plant: %s\n", why.c_str());
        return 1;
      }
    }
    cli::CliUi ui(false, quiet, quiet);
    ConsoleOptions co;
    co.ports = {unit.SlavePath()};
    co.programDirectory = directory;
    Console console(ui, RealClock(), co);
    OnInitialUpdate(console);
    station::StationOptions so;
    so.unit = unit.SlavePath();
    // One cycle more than asked for, because the first interval of each round is thrown away
    // below.
    so.cycles = uint64_t(cycles) + 1;
    std::vector<Clock::time_point> ready;
    // A cycle is the time from one ready state to the next. The time is taken before the status is
    // passed on, so the cost of SetStatus falls into the interval that follows and is measured.
    so.onChange = [&](const station::StationChange& change) {
      if (change.state == station::StationState::kReady) ready.push_back(Clock::now());
      if (publisher) publisher->SetStatus("{\"state\":\"" + std::string(station::StationStateName(change.state)) + "\"}");
    };
    station::Station station(console, ui, *file, job, so);
    // Connecting and preparing come before Run and are not part of a measured cycle; a failure in
    // either ends the benchmark with exit code 1.
    if (station.Connect() != Verdict::kOk || !station.Prepare()) return 1;
    station.Run();
    station.Finish();
    // Comes after the station has finished, so its last records are in the file, and allows 10
    // seconds for delivery.
    if (publisher) publisher->Finish(std::chrono::seconds(10));
    // The first cycle follows the setup; the rest are the steady state.
    for (std::size_t i = 2; i < ready.size(); ++i) {
      (odd ? with : without).push_back(std::chrono::duration<double, std::milli>(ready[i] - ready[i - 1]).count());
    }
  }
  std::fclose(quiet);
  std::printf("a station's cycle (program + verify, 115200 bit/s), %d rounds of %d cycles taking turns\n",
              rounds, cycles);
  const char* second = control ? "without, odd rounds" : "with --publish     ";
  for (const auto& [name, t] : {std::pair{"without --publish  ", without}, {second, with}}) {
    std::printf("  %s  %zu cycles: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", name, t.size(), Median(t),
                Percentile(t, 0.99), t.empty() ? 0.0 : *std::max_element(t.begin(), t.end()));
  }
  // A positive figure means the odd rounds had the slower p99.
  std::printf("  p99 %s minus without: %+.2f ms%s\n", control ? "of the odd rounds" : "with --publish",
              Percentile(with, 0.99) - Percentile(without, 0.99), control ? "" : " (target: at most 1 ms)");
  // Each round keeps two values fewer than it has ready times, since the loop starts at 2; with 6
  // rounds, 12 are added back.
  std::printf("  database: %lld cycle rows of %zu cycles recorded\n", plant.Rows(),
              with.size() + without.size() + std::size_t(2 * rounds));
  return 0;
}

}  // namespace
}  // namespace ordevan

// An unknown or absent mode prints the usage and returns 2, which keeps it apart from the 1 of a
// benchmark that could not run.
int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "stats") return ordevan::Stats(argc, argv);
  if (what == "drain") return ordevan::Drains(argc, argv);
  if (what == "kill") return ordevan::Kills(argc, argv);
  if (what == "outage") return ordevan::Outage(argc, argv);
  if (what == "cycletime") return ordevan::CycleTime(argc, argv);
  std::fprintf(stderr, "usage: bench_plant stats|drain|kill|outage|cycletime [options] (see the source's head)\n");
  return 2;
}
