#pragma once
// Running the real headless program against a simulated unit in its own process: through the
// shell with files for its outputs, as a child the test can send signals to, or on a
// pseudo-terminal the test types into.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/FileText.h"

namespace ordevan::clitest {

struct Result {
  int exitCode = -1;  // -1 when the program did not exit by itself
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
};

using ordevan::testing::ReadAll;

inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

inline std::string Cli(const testing::TempDir& dir, const std::string& options,
                       const std::string& steps) {
  return std::string(ORDEVAN_CLI) + " --data-dir " + Quoted(dir.Path().string()) + " " + options +
         " " + steps;
}

inline const std::string& DemoHex() {
  static const std::string path = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";
  return path;
}

inline void Decode(int status, Result& r) {
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

// Waits until `done` holds, looking every 10 ms, at most `limit`; true when it held.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A shell command line with both outputs captured; standard input is `input`.
inline Result Shell(const std::string& command, const testing::TempDir& dir,
                    const std::string& input = "") {
  const auto out = dir.Path() / "stdout";
  const auto err = dir.Path() / "stderr";
  const auto in = dir.Path() / "stdin";
  std::ofstream(in) << input;
  const std::string line = command + " <" + Quoted(in.string()) + " >" + Quoted(out.string()) +
                           " 2>" + Quoted(err.string());
  Result r;
  Decode(std::system(line.c_str()), r);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// A simulated unit in its own process, logging every frame it receives.
class UnitProcess {
 public:
  UnitProcess(const testing::TempDir& dir, const std::vector<std::string>& args,
              const std::string& name = "unit") {
    link_ = (dir.Path() / name).string();
    log_ = (dir.Path() / (name + ".log")).string();
    std::string cmd = "exec " + std::string(ORDEVAN_UNITSIM) + " -v --link " + Quoted(link_);
    for (const auto& a : args) cmd += " " + Quoted(a);
    cmd += " >/dev/null 2>" + Quoted(log_);
    // Everything the child needs is made before the fork: the test may run threads.
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
      _exit(127);
    }
    WaitUntil([&] { return access(link_.c_str(), F_OK) == 0; });
  }
  ~UnitProcess() { Stop(); }
  UnitProcess(const UnitProcess&) = delete;
  UnitProcess& operator=(const UnitProcess&) = delete;

  const std::string& Port() const { return link_; }
  void Signal(int sig) const { kill(pid_, sig); }
  // What the unit logged of the frames it received ("packet GETINFO", "block DOWNLOAD #3", ...).
  std::string Received() const { return ReadAll(log_); }
  // Ends the unit; the log it returns holds everything it received.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return Received();
  }
  // How many packets with this keyword the unit received (after Stop: all of them).
  int Packets(const std::string& keyword) const {
    std::istringstream in(Received());
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("packet " + keyword, 0) == 0) ++n;
    }
    return n;
  }
  bool WaitForFrame(const std::string& text) const {
    return WaitUntil([&] { return Received().find(text) != std::string::npos; });
  }
  // Once the program has ended: sends the unit a packet of its own and waits until the unit
  // logged it, so everything the program sent is in Received() too. The unit logs in order.
  bool Settle() const {
    const auto count = [&] {
      const std::string log = Received();
      std::size_t n = 0;
      for (std::size_t at = 0; (at = log.find("packet SOCKET CNT", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    const std::size_t before = count();
    const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    std::string packet = "SOCKET CNT";
    packet.resize(64, '\0');
    [[maybe_unused]] ssize_t n = write(fd, packet.data(), packet.size());
    const bool logged = WaitUntil([&] { return count() > before; });
    close(fd);
    return logged;
  }

 private:
  pid_t pid_ = -1;
  std::string link_;
  std::string log_;
};

// The program as a child of the test, so the test can signal it and look at it.
class CliProcess {
 public:
  CliProcess(const testing::TempDir& dir, const std::string& commandLine,
             const std::string& input = "") {
    const auto in = dir.Path() / "stdin";
    out_ = dir.Path() / "stdout";
    err_ = dir.Path() / "stderr";
    std::ofstream(in) << input;
    const std::string line = "exec " + commandLine + " <" + Quoted(in.string()) + " >" +
                             Quoted(out_.string()) + " 2>" + Quoted(err_.string());
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      _exit(127);
    }
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int sig) const { kill(pid_, sig); }
  std::string Out() const { return ReadAll(out_); }
  std::string Err() const { return ReadAll(err_); }
  Result Wait() {
    Result r;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Decode(status, r);
    r.out = Out();
    r.err = Err();
    return r;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_, err_;
};

// The program on a pseudo-terminal of its own, its controlling terminal, with all three standard
// streams on it, as an operator runs it in a terminal window.
class TerminalProcess {
 public:
  explicit TerminalProcess(const std::string& commandLine) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave = ptsname(master_);
    const std::string line = "exec " + commandLine;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(127);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      _exit(127);
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once every holder of the terminal has closed it
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, std::size_t(n));
      }
    });
  }
  ~TerminalProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int sig) const { kill(pid_, sig); }
  void Type(const std::string& keys) const {
    [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
  }
  std::string Output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  bool WaitForOutput(const std::string& text) const {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; });
  }
  // The terminal's settings as the program left them.
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  Result Wait() {
    Result r;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Decode(status, r);
    if (reader_.joinable()) reader_.join();
    r.out = Output();
    return r;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};

}  // namespace ordevan::clitest
