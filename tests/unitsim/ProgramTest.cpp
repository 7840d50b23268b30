// The ordevan-unitsim program: slave path on the first line, the link, faults from the command
// line, a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "SimLine.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so the child inherits the
// test's environment.
extern char** environ;

namespace ordevan::unitsim {
namespace {

using simtest::MakePacket;

TEST(UnitSimProgram, PrintsTheSlavePathLinksItAndObeysItsFaults) {
  ordevan::testing::TempDir dir;
  const std::string link = (dir.Path() / "unit").string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child: its standard output becomes the pipe, and it drops the read
  // end it has no use for.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = ORDEVAN_UNITSIM_EXE;
  std::vector<std::string> args = {exe, "--link", link, "--fault", "GETINFO:status=0x41",
                                   "--firmware-version", "0x0121"};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // array has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, a child that died without printing would leave the read
  // below waiting forever instead of seeing end of file.
  close(out[1]);

  std::string firstLine;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') firstLine += c;
  close(out[0]);
  // rfind at position 0 is a prefix test; it also fails on an empty line from a child that printed
  // nothing.
  ASSERT_EQ(firstLine.rfind("/dev/", 0), 0u) << firstLine;
  // The link is made right after the path is printed.
  for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i) usleep(5000);
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), firstLine);
  {
    // Opened through the link rather than the printed path, and scoped so it is gone before the
    // program is told to end.
    simtest::SimLine line(link);
    ASSERT_TRUE(line.Ok());
    const simtest::Bytes reply = line.Exchange(MakePacket("GETINFO"), 64);
    ASSERT_EQ(reply.size(), 64u);
    EXPECT_EQ(reply[0], 0x41);
    // The version given as 0x0121 comes back high byte first: 0x01 at offset 10, 0x21 at 11.
    EXPECT_EQ(reply[10], 0x01);
    EXPECT_EQ(reply[11], 0x21);
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // Waiting comes before the last check: only after the exit is the link sure to have been
  // removed.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(UnitSimProgram, RefusesAFaultItDoesNotUnderstand) {
  const std::string cmd = std::string(ORDEVAN_UNITSIM_EXE) + " --fault GETINFO:loud >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code, hence the macros. Asking for exactly 2
  // also tells a refusal from a shell that could not find the program, which gives 127.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
}  // namespace ordevan::unitsim
