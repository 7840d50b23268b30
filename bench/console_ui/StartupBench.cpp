// Starts the real program again and again: how long from the process's start until its window
// first paints, and how much memory it holds once connected to the simulated unit and idle.
//
//   xvfb-run -a bench_console_ui [runs] [program]
//
// Without a display the program runs on the offscreen platform, which paints into memory only.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Spawns the given program with its standard output on a pipe, reads its key=value report to the
// end and turns it into one Run. main repeats this through RunOnce, stops with exit code 1 at the
// first run that isn't ok, and prints medians over the collected times and sizes. The start time
// is taken here and the paint time in the child, so both must come from the same monotonic clock.
// A missed target is only printed; the exit code stays 0.
extern char** environ;

namespace {

constexpr double kFirstPaintTargetMs = 300.0;
constexpr double kResidentTargetMib = 60.0;
// Long enough to connect and settle, so the memory is that of an idle, connected window.
constexpr const char* kRunMs = "1500";

long long MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The defaults describe a failed run, so RunOnce can return early at any step. The two figures
// count only when ok is true.
struct Run {
  bool ok = false;
  double firstPaintMs = 0;
  double residentMib = 0;
};

// Finds the first "key=" in the text and reads the digits after it, so "connected=1" gives 1. A
// missing key gives -1, which the checks in RunOnce reject.
long long ValueAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + key.size() + 1);
}

Run RunOnce(const std::string& program) {
  Run run;
  char pattern[] = "/tmp/ordevan-bench-XXXXXX";
  if (!mkdtemp(pattern)) return run;
  const std::string dir = pattern;
  const std::string log = dir + "/log";
  std::vector<std::string> args = {program,    "--simulate", "--connect",      "--data-dir",
                                   dir,        "--log-file", log,              "--report-startup",
                                   "--quit-after-ms",        kRunMs};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
  // The null pointer that follows ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  // Read just before the spawn, so creating and loading the process counts towards the first
  // paint.
  const long long started = MonotonicNs();
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end, or the read loop below would never see the end of
  // the pipe.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  std::string text;
  char buffer[512];
  // Draining the pipe before waitpid keeps a child with much output from blocking on a full pipe
  // while the parent waits for its exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const long long painted = ValueAfter(text, "first_paint_monotonic_ns");
  const long long resident = ValueAfter(text, "vmrss_kib");
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && painted > 0 && resident > 0 &&
           ValueAfter(text, "connected") == 1;
  // Nanoseconds to milliseconds: started at 5,000,000,000 and painted at 5,240,000,000 gives 240.0
  // ms.
  run.firstPaintMs = double(painted - started) / 1e6;
  run.residentMib = double(resident) / 1024.0;
  return run;
}

// Takes a copy, so the caller's order survives the sort. It needs at least one value, which main
// ensures with runs >= 1. For 250, 270, 260, 300 it averages 260 and 270 to 265.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max raises that to one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string program = argc > 2 ? argv[2] : ORDEVAN_PROGRAM;
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // Must happen before the first RunOnce, because the children get their environment from environ.
  // A platform the user has already set is kept.
  if (!display && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* platform = std::getenv("QT_QPA_PLATFORM");

  std::vector<double> paint, resident;
  for (int i = 0; i < runs; ++i) {
    const Run r = RunOnce(program);
    if (!r.ok) {
      std::fprintf(stderr, "run %d failed (no first paint, no connection or a bad exit)\n", i + 1);
      return 1;
    }
    paint.push_back(r.firstPaintMs);
    resident.push_back(r.residentMib);
  }
  const double paintMedian = Median(paint);
  const double residentMedian = Median(resident);
  std::printf("platform: %s, %d runs\n", platform ? platform : (display ? "display" : "?"), runs);
  std::printf("process start to first paint: median %.1f ms, min %.1f, max %.1f (target < %.0f): %s\n",
              paintMedian, *std::min_element(paint.begin(), paint.end()),
              *std::max_element(paint.begin(), paint.end()), kFirstPaintTargetMs,
              paintMedian < kFirstPaintTargetMs ? "met" : "MISSED");
  std::printf("resident memory, connected and idle: median %.1f MiB, max %.1f (target < %.0f): %s\n",
              residentMedian, *std::max_element(resident.begin(), resident.end()),
              kResidentTargetMib, residentMedian < kResidentTargetMib ? "met" : "MISSED");
  return 0;
}
