// What the headless front end shares with the rest of the station: its program directory, the
// device list in it, the terminals it scans and its log file. The real program, judged by its
// exit code, its output and what reached the far side of the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

namespace fs = std::filesystem;


// Runs the program with its standard output and error on pipes and nothing on its input;
// `prepare` runs in the child just before the program starts (system calls only).
Result RunCli(const std::vector<std::string>& args, void (*prepare)(const void*) = nullptr,
              const void* context = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ORDEVAN_CLI));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (prepare) prepare(context);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execv(ORDEVAN_CLI, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result r;
  // Both pipes at once, so that neither fills while the other is read.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// No regular file can grow: a file-size limit of zero, which root is held to as well.
void NoRoomForFiles(const void*) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_FSIZE, &none);
}

// A pseudo-terminal whose far side nobody answers: what the console writes to it stays there.
struct MutePort {
  int master = -1, slave = -1;
  std::string path;
  MutePort() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    if (master >= 0) fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~MutePort() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  std::string Written() const {
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    return got;
  }
};

TEST(HostResources, ASecondConsoleOnTheSameProgramDirectoryIsRefused) {
  testing::TempDir dir, scratch;
  const fs::path firstOut = scratch.Path() / "first.out";
  // The first console waits at the password of clear-count, holding its directory.
  std::unique_ptr<FILE, int (*)(FILE*)> first(
      popen((Cli(dir, "--simulate", "connect clear-count") + " >" +
             Quoted(firstOut.string()) + " 2>/dev/null")
                .c_str(),
            "w"),
      pclose);
  ASSERT_NE(first, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadAll(firstOut).find(" * Ordevan is connected *") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(ReadAll(firstOut).find(" * Ordevan is connected *"), std::string::npos);

  MutePort port;
  ASSERT_FALSE(port.path.empty());
  const std::vector<std::string> args = {"--data-dir", dir.Path().string(), "--ports", port.path,
                                         "connect"};
  const Result second = RunCli(args);
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.err.find("The program directory " + dir.WithSeparator() +
                            " is in use by another Ordevan console (process "),
            std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("--data-dir"), std::string::npos) << second.err;
  EXPECT_TRUE(second.out.empty()) << second.out;
  EXPECT_EQ(port.Written(), "") << "nothing is sent";

  first.reset();  // no password comes: the first console ends and lets go of the directory
  const Result third = RunCli(args);
  EXPECT_EQ(third.exitCode, 1) << third.err;  // it tried the port: nobody answers there
  EXPECT_NE(port.Written().find("GETINFO"), std::string::npos);
}

TEST(HostResources, ADeviceListThatCannotBeWrittenFailsTheStepAndSendsNothing) {
  // Two ways a list is not rewritten that root cannot get past either: no room for the file
  // (as on a full disk or over a quota), and a directory where the new list is written first.
  struct Case {
    const char* what;
    bool noRoomForFiles;
    bool directoryInTheWay;
  };
  for (const Case& c : {Case{"no room for the file", true, false},
                        Case{"a directory in the way", false, true}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir, scratch;
    // An earlier run chose S3F4A0K.
    const std::string record = {'C', 'L', 0, 0, 0, 4, 0, 0, 0, 0x0A};
    std::ofstream(dir.Path() / "ListDevCombo.cvx", std::ios::binary) << record;
    if (c.directoryInTheWay) fs::create_directories(dir.Path() / "ListDevCombo.cvx.tmp" / "keep");
    UnitProcess unit(scratch, {});
    const Result r = RunCli({"--data-dir", dir.Path().string(), "--ports", unit.Port(),
                             "connect", "device", "S3F94C8"},
                            c.noRoomForFiles ? NoRoomForFiles : nullptr);
    const std::string received = unit.Stop();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("ordevan-cli: device failed: the device list could not be written; "
                         "nothing was selected or sent"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[warning] The device list " +
                         (dir.Path() / "ListDevCombo.cvx").string() + " could not be written."),
              std::string::npos)
        << r.err;
    EXPECT_NE(received.find("GETINFO"), std::string::npos) << received;
    EXPECT_EQ(received.find("SETINFO"), std::string::npos) << received;
    EXPECT_EQ(ReadAll(dir.Path() / "ListDevCombo.cvx"), record);
  }
}

TEST(HostResources, ALogFileThatCannotBeWrittenIsToldOnceAndTheJobGoesOn) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  testing::TempDir dir;
  const Result r = RunCli({"--data-dir", dir.Path().string(), "--simulate", "--log-file",
                           "/dev/full", "connect", "device", "S3F94C8", "disconnect"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "The log file /dev/full could not be written."), 1u) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" * Ordevan is connected *\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" * Ordevan is disconnected *\n"), std::string::npos) << r.out;
}

// Starts the program in a session of its own whose controlling terminal is this one.
void OwnSessionOn(const void* terminalPath) {
  setsid();
  const int tty = open(static_cast<const char*>(terminalPath), O_RDWR);
  if (tty < 0 || tcgetsid(tty) < 0) _exit(125);  // not what the case is about
  close(tty);  // the session keeps it as its controlling terminal
}

void OwnSessionWithoutTerminal(const void*) { setsid(); }

TEST(HostResources, TerminalsAreLeftAsTheyWereAndTheOwnOneIsNotScanned) {
  struct Case {
    const char* what;
    bool controlling;  // the port is the program's own terminal, named as /dev/tty
    bool scanned;
  };
  for (const Case& c : {Case{"another terminal", false, true},
                        Case{"the program's own terminal", true, false}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    MutePort port;
    ASSERT_FALSE(port.path.empty());
    termios before{};
    ASSERT_EQ(tcgetattr(port.slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "an operator's terminal echoes";
    const Result r = RunCli({"--data-dir", dir.Path().string(), "--ports",
                             c.controlling ? "/dev/tty" : port.path, "connect"},
                            c.controlling ? OwnSessionOn : OwnSessionWithoutTerminal,
                            port.path.c_str());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("no unit answered on any port"), std::string::npos) << r.err;
    const std::string written = port.Written();
    EXPECT_EQ(written.find("GETINFO") != std::string::npos, c.scanned) << written;
    termios after{};
    ASSERT_EQ(tcgetattr(port.slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(std::equal(after.c_cc, after.c_cc + NCCS, before.c_cc));
  }
}

}  // namespace
}  // namespace ordevan::clitest
