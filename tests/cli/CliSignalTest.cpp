// The headless program when the outside interrupts it: real signals sent to the real process,
// Ctrl-C typed on its terminal, a reader of its output that goes away, and a unit that floods
// the line while a progress bar is drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

bool NoTemporaryFiles(const testing::TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().string().find(".tmp") != std::string::npos) return false;
  }
  return true;
}

TEST(CliSignals, SigintDuringDownloadSendsTheStopBlockAndTheUnitStaysUsable) {
  testing::TempDir dir;
  // A paced line, so the transfer of 128 blocks takes seconds.
  UnitProcess unit(dir, {"--baud", "57600"});
  CliProcess cli(dir, Cli(dir, "--ports " + Quoted(unit.Port()),
                          "connect device MB9AF132K/L open " + Quoted(DemoHex()) +
                              " range 0 FFFF download program"));
  ASSERT_TRUE(unit.WaitForFrame("block DOWNLOAD #2"));
  cli.Signal(SIGINT);
  const Result r = cli.Wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("stopped by SIGINT; the run ends here"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(" [  PROGRAM  ] "), std::string::npos) << r.out;
  EXPECT_TRUE(unit.WaitForFrame("stop block DOWNLOAD"));
  EXPECT_EQ(unit.Received().find("block DOWNLOAD #128"), std::string::npos);
  // The port was closed and its exclusive mode cleared, which would outlive the program.
  const int fd = open(unit.Port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  int exclusive = -1;
  ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  close(fd);
  EXPECT_EQ(exclusive, 0);
  // The unit is left ready for the next run.
  const Result next = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "connect info"), dir);
  EXPECT_EQ(next.exitCode, 0) << next.err;
}

TEST(CliSignals, SigtermDuringProgramWaitsItOutAndWritesItsRecord) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--stage-gap", "1500"});
  const auto records = dir.Path() / "cycles.jsonl";
  CliProcess cli(dir, Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " +
                                   Quoted(records.string()),
                          "connect program verify"));
  ASSERT_TRUE(unit.WaitForFrame("packet PROGRAM"));
  cli.Signal(SIGTERM);
  const Result r = cli.Wait();
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_NE(r.out.find("   complete!!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 8: Success\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" [  Verify  ] "), std::string::npos) << r.out;  // nothing after it
  const std::string record = ReadAll(records);
  EXPECT_EQ(Count(record, "\n"), 1u) << record;
  EXPECT_NE(record.find("\"operation\":\"program\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"outcome\":\"ok\""), std::string::npos) << record;
}

// Read Buffer stops before its next page: nothing at the unit is left half-done, and the file
// of the last complete read stays as it was.
TEST(CliSignals, SigintDuringReadBufferStopsBeforeTheNextPageAndKeepsTheOldFile) {
  testing::TempDir dir;
  const std::string before = ":00000001FF\r\n\r\n";
  std::ofstream(dir.Path() / "corvexa.hex", std::ios::binary) << before;
  // Every page of the read back takes a while.
  UnitProcess unit(dir, {"--fault", "READBUFFER:delay=150"});
  std::ofstream(dir.Path() / "pw") << "SIMTEST\n";
  CliProcess cli(dir, Cli(dir, "--ports " + Quoted(unit.Port()) + " --password-file " +
                                   Quoted((dir.Path() / "pw").string()),
                          "connect device S3F94C8 open " + Quoted(DemoHex()) +
                              " range 0 FFF download read-buffer info"));
  ASSERT_TRUE(unit.WaitForFrame("packet READBUFFER"));
  cli.Signal(SIGINT);
  const Result r = cli.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.out.find("Completed!!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Read Buffer Memory..\nFail!!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("port:"), std::string::npos) << r.out;  // info did not run
  EXPECT_EQ(ReadAll(dir.Path() / "corvexa.hex"), before);
  EXPECT_TRUE(NoTemporaryFiles(dir));
}

TEST(CliSignals, ASecondSignalEndsTheRunAtOnce) {
  testing::TempDir dir;
  // A Program that would take half a minute to wait out.
  UnitProcess unit(dir, {"--stage-gap", "6000"});
  CliProcess cli(dir, Cli(dir, "--ports " + Quoted(unit.Port()), "connect program"));
  ASSERT_TRUE(unit.WaitForFrame("packet PROGRAM"));
  cli.Signal(SIGINT);
  // Two signals sent at once would be one: the second goes once the first was taken.
  ASSERT_TRUE(WaitUntil([&] { return cli.Err().find("again to stop at once") != std::string::npos; }));
  cli.Signal(SIGINT);
  const Result r = cli.Wait();
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out.find("   complete!!"), std::string::npos) << r.out;
}

TEST(CliSignals, CtrlCAtThePasswordPromptGivesTheTerminalItsEchoBack) {
  testing::TempDir dir;
  TerminalProcess terminal(Cli(dir, "--simulate", "connect clear-count info"));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput("Password: "));
  ASSERT_FALSE(terminal.Settings().c_lflag & ECHO);  // the prompt hides what is typed
  terminal.Type("\x03");                             // Ctrl-C
  const Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.out;
  EXPECT_TRUE(terminal.Settings().c_lflag & ECHO);
  EXPECT_NE(r.out.find("clear-count failed: stopped at the password prompt"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("port:"), std::string::npos) << r.out;
}

TEST(CliSignals, AReaderOfStandardOutputThatGoesAwayIsAWriteError) {
  testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will ever read
  const auto err = dir.Path() / "stderr";
  const std::string line = "exec " + Cli(dir, "--simulate", "connect info disconnect") +
                           " </dev/null 2>" + Quoted(err.string());
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  Decode(status, r);
  r.err = ReadAll(err);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Count(r.err, "cannot write to standard output"), 1u) << r.err;
}

// A unit that answers GETINFO, and from the next packet on floods the line with bytes until
// told to stop.
class FloodingUnit {
 public:
  FloodingUnit() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    port_ = ptsname(master_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodingUnit() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& Port() const { return port_; }

 private:
  void Run() {
    std::string received;
    bool answered = false, flooding = false;
    const std::string flood(2048, 'U');
    char buffer[512];
    while (!stop_) {
      pollfd p{master_, short(POLLIN | (flooding ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (p.revents & POLLIN) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, std::size_t(n));
      }
      if (!answered && received.size() >= 64 && received.compare(0, 7, "GETINFO") == 0) {
        std::string reply(64, '\0');
        reply.replace(0, 9, "ORDEVAN-Q");
        reply[10] = 0x01;  // firmware 1.22
        reply[11] = 0x22;
        reply[47] = 1;  // FPGA code present
        [[maybe_unused]] ssize_t w = write(master_, reply.data(), reply.size());
        answered = true;
      }
      // Apart from the reply: one read of it together with a flood would lose it.
      flooding = flooding || (answered && received.size() > 64);
      if (flooding && (p.revents & POLLOUT)) {
        [[maybe_unused]] ssize_t w = write(master_, flood.data(), flood.size());
      }
    }
  }

  int master_ = -1;
  std::string port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CliFlood, AUnitFloodingTheLineGivesOneWarningPerStepWithItsCount) {
  testing::TempDir dir;
  FloodingUnit unit;
  ASSERT_FALSE(unit.Port().empty());
  // The flood starts with SETINFO, whose pause of a second is spent with the line flooding.
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "connect vdd 5.0 vdd 3.3"), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(Count(r.err, "[warning] buff full"), 2u) << r.err.substr(0, 2000);  // one per vdd
  EXPECT_EQ(Count(r.err, " times)\n"), 2u) << r.err.substr(0, 2000);
}

// The progress bar is drawn only on a terminal; the flood keeps the port's watch thread
// reporting while it is drawn. Under ThreadSanitizer a race between the two ends the run.
TEST(CliFlood, TheProgressBarOnATerminalWhileTheWatchThreadWarns) {
  testing::TempDir dir;
  FloodingUnit unit;
  ASSERT_FALSE(unit.Port().empty());
  TerminalProcess terminal(
      Cli(dir, "--ports " + Quoted(unit.Port()),
          "connect vdd 5.0 open " + Quoted(DemoHex()) + " vdd 3.3"));
  ASSERT_TRUE(terminal.Started());
  const Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 3000);
  EXPECT_NE(r.out.find("\r\033[KChecksum"), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_NE(r.out.find("[warning] buff full ("), std::string::npos) << r.out.substr(0, 3000);
}

}  // namespace
}  // namespace ordevan::clitest
