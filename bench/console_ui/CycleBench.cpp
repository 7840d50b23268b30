// One key per insertion against the headless station: the same job (the demo's settings and
// image, a cycle of Program, Verify and Buffer Checksum) on the built-in simulated unit, run by
// the window in production mode with one cycle key per insertion, and by `ordevan-cli station`
// with --cycles. From each one's cycle records: the time from one cycle's start to the next
// (the whole cycle, its checks and its record included) and the cycle's own duration_ms.
// Figures are printed, never judged: run it on a quiet machine.
//
//   xvfb-run -a bench_window_cycle [cycles]
//
// Without a display the window runs on the offscreen platform.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status);
}

// "2024-05-06T12:03:27.118Z" in milliseconds since the epoch.
long long TimeMs(const std::string& text) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return (long long)timegm(&tm) * 1000 + ms;
}

struct Figures {
  int cycles = 0;
  std::vector<double> periods, durations;
};

Figures Read(const fs::path& file) {
  Figures f;
  std::ifstream in(file);
  long long last = -1;
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    if (!r.is_object() || r.value("record", "") != "cycle") continue;
    ++f.cycles;
    f.durations.push_back(r.value("duration_ms", 0.0));
    const long long at = TimeMs(r.value("time", ""));
    if (last >= 0 && at >= 0) f.periods.push_back(double(at - last));
    last = at;
  }
  return f;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Print(const char* who, const Figures& f) {
  std::printf("%-34s %3d cycles   start to start %7.1f ms (median)   cycle %7.1f ms (median)\n",
              who, f.cycles, Median(f.periods), Median(f.durations));
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  char pattern[] = "/tmp/ordevan-bench-cycle-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "window");
  fs::create_directories(dir / "station");
  fs::copy_file(ORDEVAN_DEMO_HEX, dir / "demo.hex");
  const fs::path job = dir / "bench.job";
  std::ofstream(job) << "connect\ndevice S3F94C8\nopen demo.hex\nexpect-checksum FE00\n"
                        "program\nverify\nbuffer-checksum\ndisconnect\n";

  // The window: one key per insertion, pressed as soon as the last cycle has ended.
  std::vector<std::string> window = {ORDEVAN_PROGRAM, "--simulate", "--data-dir",
                                     (dir / "window").string(), "--job", job.string(),
                                     "--operator", "bench", "--lot", "bench", "--record",
                                     (dir / "window.jsonl").string(), "--screenshot",
                                     (dir / "window.png").string(), "--quit-after-screenshot",
                                     "--quit-after-ms", "600000"};
  for (int i = 0; i < cycles; ++i) {
    window.emplace_back("--press");
    window.emplace_back("32983");
  }
  std::vector<std::string> station = {ORDEVAN_CLI, "--simulate", "--data-dir",
                                      (dir / "station").string(), "--record",
                                      (dir / "station.jsonl").string(), "--cycles",
                                      std::to_string(cycles), "station", "--job", job.string()};
  const bool ran = RunProgram(window) && RunProgram(station);
  const Figures w = Read(dir / "window.jsonl");
  const Figures s = Read(dir / "station.jsonl");
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ran || w.cycles != cycles || s.cycles != cycles) {
    std::fprintf(stderr, "a run did not record its %d cycles (window %d, station %d)\n", cycles,
                 w.cycles, s.cycles);
    return 1;
  }
  std::printf("keys pressed per insertion in the window: 1\n");
  Print("window (production mode, one key)", w);
  Print("ordevan-cli station", s);
  return 0;
}
