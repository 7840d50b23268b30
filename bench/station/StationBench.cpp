// The production station against simulated units paced at 115200 bit/s:
//   1. its overhead per cycle beyond the unit's own work: a station's cycle (trigger to the next
//      trigger, the record written and the events out) against the same Program and Verify run
//      bare, taking turns round by round;
//   2. a line of 8 units side by side against one station alone, each unit's cycle time; with
//      --fast 1, units that answer at once and a cycle of a Verify alone (fast cycles, where the
//      record file's writes and syncs weigh most), e.g. --units 64 --fast 1;
//   3. the control socket's event latency: from the unit's RESULT on the line to a subscriber
//      holding the step's event.
// Figures are printed, never judged: run it on a quiet machine.
//   bench_station [--cycles N] [--rounds R] [--units U] [--events E] [--fast 1]
//                 [--only overhead|line|events]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "job/StepTable.h"
#include "platform/LocalIo.h"
#include "station/ControlServer.h"
#include "station/Station.h"
#include "console/Console.h"
#include "records/RecordFile.h"
#include "operations/RunOperation.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

using Clock = std::chrono::steady_clock;

// Measures by timestamps from one steady clock: a Bench notes each "ready" event of its station,
// and the gaps between them are the cycle times. Overhead sets these against the same operations
// run directly on the console, and LineSideBySide compares stations running in parallel threads
// with a single one. EventLatency pairs the times of the unit's VERIFY results with those at which
// a socket subscriber saw the step's event. In each, SetUp must succeed before Run, and Finish
// comes last.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on a copy and gives 0 for no values. An even count averages the middle two: 1, 2, 4, 9
// gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Picks the sorted value at index p * n, without interpolation. For 200 values and p = 0.9 that is
// index 180; the min keeps p = 1 inside the vector.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// A temporary directory that lives as long as this object. The measurements declare it first, so
// it is removed last, after the recorder, units and benches that were given paths in it.
class Scratch {
 public:
  Scratch() {
    std::string name = (std::filesystem::temp_directory_path() / "ordevan-bench-station-XXXXXX").string();
    if (!mkdtemp(name.data())) std::exit(1);
    path_ = name;
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  // The trailing slash is part of the result because callers append file names directly. Asking
  // again for an existing name is fine.
  std::string Sub(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return (path_ / name).string() + "/";
  }

 private:
  std::filesystem::path path_;
};

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

station::StationJob Job(const std::vector<std::string>& cycle) {
  std::vector<std::string> tokens = {"device", "S3F94C8", "open", kDemoHex};
  tokens.insert(tokens.end(), cycle.begin(), cycle.end());
  std::vector<job::Step> steps;
  std::string error;
  station::StationJob job;
  if (!job::ParseSteps(tokens, steps, error) || !station::MakeStationJob(steps, job, error)) {
    std::fprintf(stderr, "bench_station: %s\n", error.c_str());
    std::exit(1);
  }
  return job;
}

unitsim::Options Paced() {
  unitsim::Options o;
  o.behaviour.baud = 115200;
  return o;
}

// A unit, its console and station, and the time of every "ready" it announced.
struct Bench {
  Bench(unitsim::UnitSim& unit, const std::string& directory, RecordFile& recorder,
        const station::StationJob& job, uint64_t cycles, station::EventPublisher also = {})
      : quiet(std::fopen("/dev/null", "w")), ui(false, quiet, quiet) {
    ConsoleOptions co;
    co.ports = {unit.SlavePath()};
    co.programDirectory = directory;
    console = std::make_unique<Console>(ui, RealClock(), co);
    OnInitialUpdate(*console);
    station::StationOptions so;
    so.unit = unit.SlavePath();
    so.cycles = cycles;
    station = std::make_unique<station::Station>(
        *console, ui, recorder, job, so, [this, also](const station::Json& event) {
          if (event.value("state", "") == "ready") ready.push_back(Clock::now());
          if (also) also(event);
        });
  }
  ~Bench() {
    station.reset();
    console.reset();
    std::fclose(quiet);
  }
  bool SetUp() { return station->Connect() == Verdict::kOk && station->Prepare(); }
  // The times from one trigger to the next: the station's whole cycle.
  std::vector<double> CycleTimes() const {
    std::vector<double> t;
    for (std::size_t i = 1; i < ready.size(); ++i) t.push_back(Ms(ready[i] - ready[i - 1]));
    return t;
  }

  std::FILE* quiet;
  cli::CliUi ui;
  std::unique_ptr<Console> console;
  std::unique_ptr<station::Station> station;
  std::vector<Clock::time_point> ready;
};

// The same cycle without a station: the handlers alone, as a bare console runs them.
std::vector<double> BareCycles(Console& console, const std::vector<Operation>& cycle, int count) {
  std::vector<double> times;
  for (int n = 0; n < count; ++n) {
    // One clock reading spans all operations of the cycle, to match the station's time from
    // trigger to trigger.
    const auto start = Clock::now();
    for (const Operation op : cycle) RunOperation(console, op);
    times.push_back(Ms(Clock::now() - start));
  }
  return times;
}

void Overhead(int cycles, int rounds) {
  std::printf("== station overhead per cycle (program + verify, 115200 bit/s)\n");
  Scratch scratch;
  unitsim::UnitSim unit(Paced());
  if (!unit.Start()) std::exit(1);
  const std::string directory = scratch.Sub("station");
  std::string why;
  auto recorder = RecordFile::Open(directory + "cycles.jsonl", {}, why);
  const station::StationJob job = Job({"program", "verify"});
  std::vector<double> bare, station;
  for (int round = 0; round < rounds; ++round) {
    {
      Bench b(unit, directory, *recorder, job, uint64_t(cycles) + 1);
      if (!b.SetUp()) std::exit(1);
      b.station->Run();
      // The first cycle comes from a fresh trigger; the rest are the steady state.
      const auto t = b.CycleTimes();
      station.insert(station.end(), t.begin(), t.end());
      // The bare cycles on the same connection and the same unit, right after.
      const auto t0 = BareCycles(*b.console, {Operation::kProgram, Operation::kVerify}, cycles);
      bare.insert(bare.end(), t0.begin(), t0.end());
      b.station->Finish();
    }
  }
  const double s = Median(station), b0 = Median(bare);
  std::printf("  bare console  median %8.2f ms  (%zu cycles)\n", b0, bare.size());
  std::printf("  station       median %8.2f ms  (%zu cycles)\n", s, station.size());
  std::printf("  overhead      median %8.2f ms per cycle (target: under 20 ms)\n", s - b0);
}

void LineSideBySide(int cycles, int units, bool fast) {
  std::printf("== a line of %d units against one station (%s)\n", units,
              fast ? "verify, units that answer at once" : "program + verify, 115200 bit/s");
  Scratch scratch;
  const station::StationJob job = Job(fast ? std::vector<std::string>{"verify"}
                                           : std::vector<std::string>{"program", "verify"});
  std::string why;
  auto recorder = RecordFile::Open(scratch.Sub("line") + "cycles.jsonl", {}, why);
  auto run = [&](int count, const std::string& name) {
    std::vector<std::unique_ptr<unitsim::UnitSim>> sims;
    std::vector<std::unique_ptr<Bench>> benches;
    for (int u = 0; u < count; ++u) {
      sims.push_back(std::make_unique<unitsim::UnitSim>(fast ? unitsim::Options() : Paced()));
      if (!sims.back()->Start()) std::exit(1);
      benches.push_back(std::make_unique<Bench>(*sims.back(), scratch.Sub(name + std::to_string(u)),
                                                *recorder, job, uint64_t(cycles) + 1));
    }
    std::vector<std::thread> threads;
    for (auto& b : benches) {
      threads.emplace_back([&b] {
        if (b->SetUp()) b->station->Run();
      });
    }
    for (auto& t : threads) t.join();
    std::vector<double> medians;
    for (auto& b : benches) {
      medians.push_back(Median(b->CycleTimes()));
      b->station->Finish();
    }
    return medians;
  };
  const uint64_t groupsBefore = recorder->Groups();
  const double single = run(1, "single")[0];
  const uint64_t groupsSingle = recorder->Groups() - groupsBefore;
  const std::vector<double> line = run(units, "unit");
  const uint64_t groupsLine = recorder->Groups() - groupsBefore - groupsSingle;
  // Each unit writes a download and, per cycle, its operation lines and the cycle's.
  const uint64_t linesLine = uint64_t(units) * (1 + (fast ? 2 : 3) * uint64_t(cycles + 1));
  std::printf("  record file: the line's %llu records in %llu synced groups (%.1f a group)\n",
              (unsigned long long)linesLine, (unsigned long long)groupsLine,
              groupsLine ? double(linesLine) / double(groupsLine) : 0.0);
  std::printf("  one station   median %8.2f ms per cycle\n", single);
  double worst = 0;
  for (std::size_t u = 0; u < line.size(); ++u) {
    const double off = 100.0 * (line[u] - single) / single;
    worst = std::max(worst, std::abs(off));
    std::printf("  line unit %zu   median %8.2f ms per cycle  %+6.2f %%\n", u + 1, line[u], off);
  }
  std::printf("  the line's units within %.2f %% of one station (target: %s)\n", worst,
              fast ? "5 %" : "2 %");
}

void EventLatency(int events) {
  std::printf("== control socket: the unit's RESULT to a subscriber's event (verify cycles)\n");
  Scratch scratch;
  unitsim::UnitSim unit(Paced());
  if (!unit.Start()) std::exit(1);
  const std::string directory = scratch.Sub("events");
  std::string why;
  auto recorder = RecordFile::Open(directory + "cycles.jsonl", {}, why);

  class NoUnits final : public station::ControlHandler {
   public:
    station::Json Units() override { return station::Json::array(); }
    station::Json Start(const std::optional<std::string>&) override { return {{"ok", false}}; }
    void Stop() override {}
  } handler;
  auto server = station::ControlServer::Open(directory + "control.sock", handler, why);
  if (!server) {
    std::fprintf(stderr, "bench_station: %s\n", why.c_str());
    std::exit(1);
  }
  const platform::LocalClient client = platform::ConnectLocal(server->Path(), why);
  platform::SendLocal(client, "{\"request\":\"subscribe\"}\n");
  std::mutex mutex;
  std::vector<Clock::time_point> received;
  std::thread subscriber([&] {
    std::string buffer;
    for (;;) {
      bool closed = false;
      buffer += platform::ReceiveLocal(client, 1000, &closed);
      if (closed) return;
      for (std::size_t at; (at = buffer.find('\n')) != std::string::npos;) {
        const std::string line = buffer.substr(0, at);
        buffer.erase(0, at + 1);
        // The step's own event, not the cycle record that lists it.
        if (line.find("\"step\":\"verify\"") != std::string::npos &&
            line.find("\"record\"") == std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex);
          received.push_back(Clock::now());
        }
      }
    }
  });
  {
    Bench b(unit, directory, *recorder, Job({"verify"}), uint64_t(events),
            [&](const station::Json& event) { server->Publish(event); });
    if (!b.SetUp()) std::exit(1);
    unit.ClearRecord();
    b.station->Run();
    b.station->Finish();
  }
  // Every event is out once the last one arrived.
  for (int wait = 0; wait < 500; ++wait) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (received.size() >= std::size_t(events)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::CloseLocal(client);
  server.reset();
  subscriber.join();
  std::vector<Clock::time_point> results;
  for (const unitsim::SentChunk& c : unit.Sent()) {
    if (c.keyword == "VERIFY") results.push_back(c.at);
  }
  std::vector<double> latency;
  for (std::size_t i = 0; i < std::min(results.size(), received.size()); ++i) {
    latency.push_back(Ms(received[i] - results[i]));
  }
  std::printf("  %zu events: median %.3f ms, 90th percentile %.3f ms, worst %.3f ms (target: "
              "median under 5 ms)\n",
              latency.size(), Median(latency), Percentile(latency, 0.9),
              latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end()));
}

}  // namespace
}  // namespace ordevan

int main(int argc, char** argv) {
  int cycles = 10, rounds = 2, units = 8, events = 200;
  bool fast = false;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cycles") == 0) cycles = value;
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = value;
    if (std::strcmp(argv[i], "--units") == 0) units = value;
    if (std::strcmp(argv[i], "--events") == 0) events = value;
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--fast") == 0) fast = value != 0;
  }
  if (only.empty() || only == "overhead") ordevan::Overhead(cycles, rounds);
  if (only.empty() || only == "line") ordevan::LineSideBySide(cycles, units, fast);
  if (only.empty() || only == "events") ordevan::EventLatency(events);
  return 0;
}
