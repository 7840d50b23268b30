// The real program ends on SIGTERM and SIGINT: while an operation runs, once it has ended; and
// while a unit floods the line with a message box open.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FloodingPeer.h"
#include "support/TempDir.h"
#include "unitsim/UnitSim.h"
#include "support/FileText.h"
#include "window/CommandTable.h"

#include <filesystem>
#include <nlohmann/json.hpp>

extern char** environ;

namespace ordevan::ui::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGenerous = std::chrono::seconds(30);

using ordevan::testing::ReadAll;

bool WaitFor(const std::function<bool()>& done) {
  const auto until = Clock::now() + kGenerous;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The program without a display, on its own program directory and log file.
class Program {
 public:
  Program(const std::string& ports, const std::string& dataDir,
          const std::vector<std::string>& more = {})
      : log_(dataDir + "/console.log") {
    std::vector<std::string> args = {ORDEVAN_PROGRAM, "--ports",  ports,         "--connect",
                                     "--data-dir",    dataDir,    "--log-file",  log_};
    args.insert(args.end(), more.begin(), more.end());
    // Its own profile too: ending on a signal keeps the window's geometry there.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dataDir};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
          std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) {
        env.emplace_back(*e);
      }
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  void Signal(int sig) { kill(pid_, sig); }
  std::string Log() const { return ReadAll(log_); }

  // The exit status once the program has ended by itself; nothing when it is still running
  // after a generous while (it is then killed).
  std::optional<int> WaitForExit() {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// A terminal that takes what is sent to it and never answers.
struct SilentPort {
  int master = -1, slave = -1;
  std::string path;
  SilentPort() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  ~SilentPort() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool Written() const {
    pollfd p{master, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }
};

TEST(ProgramLifetime, ASignalDuringAnOperationEndsTheProgramWhenTheOperationHasEnded) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ordevan::testing::TempDir dir;
    unitsim::UnitSim unit;
    ASSERT_TRUE(unit.Start());
    // A scan past silent ports, each costing its GETINFO budget, before the unit answers.
    std::vector<SilentPort> silent(8);
    std::string ports;
    for (const SilentPort& p : silent) ports += p.path + ",";
    ports += unit.SlavePath();

    Program program(ports, dir.Path().string());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return silent.front().Written(); }));
    program.Signal(sig);
    const std::optional<int> status = program.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running; log:\n" << program.Log();
    EXPECT_EQ(*status, 0);
    // The connection ran to its end before the program ended.
    EXPECT_NE(program.Log().find(" * Ordevan is connected *"), std::string::npos)
        << program.Log();
  }
}

TEST(ProgramLifetime, SigtermEndsTheProgramWhileAUnitFloodsTheLine) {
  ordevan::testing::TempDir dir;
  FloodingPeer peer(SIZE_MAX);
  ASSERT_FALSE(peer.Path().empty());
  Program program(peer.Path(), dir.Path().string());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(WaitFor([&] {
    return program.Log().find(" * Ordevan is connected *") != std::string::npos;
  }));
  peer.Flood();
  // Far more than the ring and the terminal hold: "buff full" is being told over and over.
  ASSERT_TRUE(WaitFor([&] { return peer.Flooded() >= (4u << 20); }));
  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
}

// logrotate moves the log file away and sends SIGHUP: the window's next lines go to a new file.
TEST(ProgramLifetime, SighupOpensTheLogFileAnew) {
  ordevan::testing::TempDir dir;
  unitsim::UnitSim unit;
  ASSERT_TRUE(unit.Start());
  Program program(unit.SlavePath(), dir.Path().string());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(WaitFor([&] {
    return program.Log().find(" * Ordevan is connected *") != std::string::npos;
  }));
  const std::string log = (dir.Path() / "console.log").string();
  const std::string rotated = log + ".1";
  ASSERT_EQ(std::rename(log.c_str(), rotated.c_str()), 0);
  program.Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return access(log.c_str(), F_OK) == 0; })) << "no new log file";
  unit.HangUp();  // the window tells the disconnection
  ASSERT_TRUE(WaitFor([&] {
    return program.Log().find(" * Ordevan is disconnected *") != std::string::npos;
  })) << program.Log();
  EXPECT_EQ(ReadAll(rotated).find("disconnected"), std::string::npos);
  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

// A configuration that cannot be taken: the window does not open, and says why.
TEST(ProgramLifetime, ABadConfigurationFileKeepsTheWindowShut) {
  ordevan::testing::TempDir dir;
  const std::string config = (dir.Path() / "ordevan.conf").string();
  std::ofstream(config) << "ports = /dev/ttyACM0\nmaintenance = later\n";
  const std::string err = (dir.Path() / "stderr").string();
  const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(ORDEVAN_PROGRAM) +
                              " --config '" + config + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadAll(err), "ordevan: " + config +
                              ":2: key \"maintenance\": \"later\" is not auto, ask or never\n");
}

// Version and help need no display: with none at all (no X, no Wayland, no platform named) the
// program prints and ends.
TEST(ProgramLifetime, VersionPrintsAndEndsWithoutADisplay) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    ordevan::testing::TempDir dir;
    const std::string out = (dir.Path() / "out").string();
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                                ORDEVAN_PROGRAM + " " + flag + " >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(out), "Ordevan 1.22\n");
  }
}

int Packets(const unitsim::UnitSim& unit, const std::string& keyword) {
  int n = 0;
  for (const auto& f : unit.Received()) {
    if (f.kind == unitsim::FrameKind::kPacket && (keyword.empty() || f.keyword == keyword)) ++n;
  }
  return n;
}

std::vector<nlohmann::json> CycleRecords(const std::filesystem::path& file) {
  std::vector<nlohmann::json> cycles;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j.value("record", "") == "cycle") cycles.push_back(j);
  }
  return cycles;
}

// Production mode's window killed while the unit programs: its cycle journal holds the record
// the cycle would have; the next start records it as interrupted in the job's record file,
// says so (log and box) before the unit hears anything, and removes the note.
TEST(ProgramLifetime, ACycleKilledDuringProgramIsRecordedAsInterruptedAtTheNextStart) {
  namespace fs = std::filesystem;
  ordevan::testing::TempDir dir;
  fs::create_directories(dir.Path() / "jobs" / "images");
  fs::copy_file(fs::path(ORDEVAN_SOURCE_DIR) / "examples" / "demo.hex",
                dir.Path() / "jobs" / "images" / "app.hex");
  const fs::path job = dir.Path() / "jobs" / "line3.job";
  std::ofstream(job) << "device S3F94C8\nopen images/app.hex\nexpect-checksum FE00\nprogram\n";
  const fs::path records = dir.Path() / "jobs" / "line3.jsonl";
  const fs::path note = dir.Path() / "WindowCycleJournal.json";
  unitsim::UnitSim unit;
  ASSERT_TRUE(unit.Start());
  unit.MutateFaults([](unitsim::Faults& f) { f.replies["PROGRAM"].silent = true; });
  {
    Program program(unit.SlavePath(), dir.Path().string(),
                    {"--job", job.string(), "--operator", "ana", "--lot", "L1", "--press",
                     std::to_string(command_id::kRunCycle)});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return Packets(unit, "PROGRAM") == 1; })) << program.Log();
    program.Signal(SIGKILL);
    ASSERT_TRUE(program.WaitForExit().has_value());
  }
  EXPECT_TRUE(CycleRecords(records).empty()) << ReadAll(records);
  const nlohmann::json left = nlohmann::json::parse(ReadAll(note));
  EXPECT_EQ(left["outcome"], "interrupted");
  EXPECT_EQ(left["steps"].back()["step"], "program");
  EXPECT_EQ(left["operator"], "ana");

  unit.MutateFaults([](unitsim::Faults& f) { f = {}; });
  const int heard = Packets(unit, "");
  const std::size_t logged = ReadAll(dir.Path() / "console.log").size();
  Program again(unit.SlavePath(), dir.Path().string());
  ASSERT_TRUE(again.Started());
  const std::string told = "cycle " + std::to_string(left["cycle"].get<uint64_t>()) +
                           " of station " + left["station"].get<std::string>();
  ASSERT_TRUE(WaitFor([&] { return again.Log().find("was cut short during program") != std::string::npos; }))
      << again.Log();
  EXPECT_NE(again.Log().find(told), std::string::npos) << again.Log();
  EXPECT_NE(again.Log().find("check the parts of that cycle in sockets 1 to 8 by hand"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(note));
  const std::vector<nlohmann::json> cycles = CycleRecords(records);
  ASSERT_EQ(cycles.size(), 1u) << ReadAll(records);
  EXPECT_EQ(cycles[0]["outcome"], "interrupted");
  EXPECT_EQ(cycles[0]["record_id"], left["record_id"]);
  // Its box waits for the operator before the unit is connected.
  EXPECT_EQ(again.Log().find("connected *", logged), std::string::npos) << again.Log();
  EXPECT_EQ(Packets(unit, ""), heard);
}

}  // namespace
}  // namespace ordevan::ui::testing
