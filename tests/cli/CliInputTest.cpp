// What the headless program reads from outside: job files, password files and standard input,
// each line bounded and judged, and passwords wiped from its memory after their last use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

TEST(CliInput, EveryJobLineIsAStepACommentABlankOrAUsageErrorNamingIt) {
  struct Case {
    const char* name;
    std::string line;  // the job's second line; a step, blank, or not
    int exitCode;
    const char* err;
  };
  const Case cases[] = {
      {"form feed", "\f", 0, ""},
      {"vertical tab", "\v", 0, ""},
      {"carriage returns", "\r\r", 0, ""},
      {"blanks of every kind", " \t\f\v\r ", 0, ""},
      {"step between form feeds", "\finfo\f", 0, ""},
      {"control byte", "\x01", 2, "line 2: unknown step \"\\x01\""},
      {"argument missing", "vdd", 2, "line 2: step vdd needs its arguments: vdd 3.3|5.0"},
      {"argument wrong", "vdd 4.1", 2, "line 2: vdd: VDD must be 3.3 or 5.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto job = dir.Path() / "line.job";
    std::ofstream(job, std::ios::binary) << "connect\n" << c.line << "\ninfo\n";
    const Result r = Shell(Cli(dir, "--simulate --job " + Quoted(job.string()), ""), dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exitCode == 0) {
      EXPECT_NE(r.out.find("firmware: 1.22\n"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.err.find("job file " + job.string() + ", "), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;  // nothing ran
    }
  }
}

TEST(CliInput, AJobFileMayStartWithAByteOrderMark) {
  testing::TempDir dir;
  const auto job = dir.Path() / "saved-by-an-editor.job";
  std::ofstream(job, std::ios::binary) << "\xEF\xBB\xBF" "connect\r\ninfo\r\n";
  const Result r = Shell(Cli(dir, "--simulate --job " + Quoted(job.string()), ""), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("firmware: 1.22\n"), std::string::npos) << r.out;
}

TEST(CliInput, OverLongLinesAreUsageErrorsAndSendNothing) {
  struct Case {
    const char* name;
    std::string job, passwordFile, input;  // contents; empty: not given
    const char* steps;
    const char* err;
  };
  // Megabytes without a line end, as a runaway generator or a device file would give.
  const std::string endless(1 << 20, 'A');
  const Case cases[] = {
      {"job line", "connect\n" + endless, "", "", "", "line 2: longer than 4096 characters"},
      {"password file line", "", endless, "", "connect clear-count",
       "holds a line longer than 64 characters"},
      {"password on standard input", "", "", endless, "connect clear-count",
       "clear-count failed: standard input holds a line longer than 64 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {});
    std::string options = "--ports " + Quoted(unit.Port());
    if (!c.job.empty()) {
      std::ofstream(dir.Path() / "long.job", std::ios::binary) << c.job;
      options += " --job " + Quoted((dir.Path() / "long.job").string());
    }
    if (!c.passwordFile.empty()) {
      std::ofstream(dir.Path() / "pw", std::ios::binary) << c.passwordFile;
      options += " --password-file " + Quoted((dir.Path() / "pw").string());
    }
    const Result r = Shell(Cli(dir, options, c.steps), dir, c.input);
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(r.exitCode, 2) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(unit.Received().find("packet CLEARCOUNT"), std::string::npos);
  }
}

// Whether any writable memory of the process holds `text`; another process is stopped
// meanwhile.
bool MemoryHolds(pid_t pid, const std::string& text) {
  const bool other = pid != getpid();
  if (other) kill(pid, SIGSTOP);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  bool found = false;
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk + text.size());
  for (std::string line; !found && mem >= 0 && std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    // Readable and writable: heap, stacks, data. The sanitizers' shadow reservations are huge
    // and hold no copies.
    if (perms[0] != 'r' || perms[1] != 'w' || to - from > (1ul << 30)) continue;
    // Chunks that overlap by the text's length, so no copy is split between two.
    for (unsigned long at = from; !found && at < to; at += kChunk) {
      const std::size_t want = std::min<unsigned long>(to - at, kChunk + text.size());
      const ssize_t n = pread(mem, buffer.data(), want, off_t(at));
      if (n <= 0) break;
      found = std::search(buffer.begin(), buffer.begin() + n, text.begin(), text.end()) !=
              buffer.begin() + n;
    }
  }
  if (mem >= 0) close(mem);
  if (other) kill(pid, SIGCONT);
  return found;
}

TEST(CliInput, NoPasswordStaysInMemoryAfterItsLastUse) {
  testing::TempDir dir;
  const std::string password = "QZ7XKWPJ";
  // The last step waits on a unit that takes its time, long after the passwords were used.
  UnitProcess unit(dir, {"--password", password, "--fault", "SOCKET-ID:delay=20000"});
  std::ofstream(dir.Path() / "pw") << password << "\n";
  CliProcess cli(dir, Cli(dir, "--ports " + Quoted(unit.Port()) + " --password-file " +
                                   Quoted((dir.Path() / "pw").string()),
                          "connect clear-count key-lock on key-lock off socket-ids"));
  ASSERT_TRUE(unit.WaitForFrame("packet SOCKET ID"));
  // The check can find it: the test's own copy is in its memory.
  ASSERT_TRUE(MemoryHolds(getpid(), password));
  EXPECT_FALSE(MemoryHolds(cli.Pid(), password));
  const Result r = cli.Wait();
  EXPECT_NE(r.err.find("Success : Counter Cleared!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("socket-ids failed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ordevan::clitest
