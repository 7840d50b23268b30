// One console per program directory, also between consoles of one process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/Console.h"
#include "support/MemoryUi.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

ConsoleOptions InDirectory(std::string directory) {
  ConsoleOptions options;
  options.programDirectory = std::move(directory);
  return options;
}

struct Station {
  // The console tries to take its directory while it is constructed, so a test can ask for the
  // outcome as soon as the station exists.
  explicit Station(std::string directory) : console(ui, clock, InDirectory(std::move(directory))) {}
  testing::FakeClock clock;
  MemoryUi ui;
  Console console;
};

TEST(ProgramDirectoryLock, ASecondConsoleOnTheSameDirectoryIsRefused) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::string second;
  };
  // The spellings differ but name one directory, so a lock that compared the text of the paths
  // would let the second console in.
  std::vector<Case> cases = {
      {"the same spelling", dir.WithSeparator()},
      {"another spelling", dir.WithSeparator() + "./"},
  };
#ifndef _WIN32  // Wine makes no directory links
  // The link lies beside the temporary directory and not in it, so the test removes it itself at
  // the end.
  const std::filesystem::path link = dir.Path().string() + "-link";
  std::filesystem::create_directory_symlink(dir.Path(), link);
  cases.push_back({"through a link", link.string() + "/"});
#endif
  // Stays alive through the whole loop. A refused console is destroyed after each round, and that
  // must not free the lock, or the next case would be let in.
  Station first(dir.WithSeparator());
  ASSERT_TRUE(first.console.HoldsProgramDirectory()) << first.console.ProgramDirectoryRefusal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station second(c.second);
    // A refusal does not stop the construction; the object exists and has to be asked whether it
    // holds the directory.
    EXPECT_FALSE(second.console.HoldsProgramDirectory());
    const std::string refusal = second.console.ProgramDirectoryRefusal();
    // The message repeats the directory as the second console was given it, not the resolved path,
    // so the operator recognises what was typed.
    EXPECT_NE(refusal.find("The program directory " + c.second + " is in use"),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("--data-dir"), std::string::npos) << refusal;
  }
#ifndef _WIN32
  std::filesystem::remove(link);
#endif
}

TEST(ProgramDirectoryLock, IsHeldForTheConsolesLifeAndThenFree) {
  testing::TempDir dir, other;
  // Kept on the heap so that reset can end this console at a chosen point, while the others live
  // until the end of the test.
  auto first = std::make_unique<Station>(dir.WithSeparator());
  ASSERT_TRUE(first->console.HoldsProgramDirectory());
  // Two units on one PC: each console with its own directory.
  Station elsewhere(other.WithSeparator());
  EXPECT_TRUE(elsewhere.console.HoldsProgramDirectory());
  // The temporary console is refused and gone by the end of the statement, before the first one
  // gives the directory up.
  EXPECT_FALSE(Station(dir.WithSeparator()).console.HoldsProgramDirectory());
  first.reset();
  Station next(dir.WithSeparator());
  EXPECT_TRUE(next.console.HoldsProgramDirectory()) << next.console.ProgramDirectoryRefusal();
}

TEST(ProgramDirectoryLock, ADirectoryThatCannotTakeTheLockFileIsRefused) {
  testing::TempDir dir;
  // Root can write anywhere, but not a file where a directory stands.
  std::filesystem::create_directory(dir.Path() / "ordevan.lock");
  Station s(dir.WithSeparator());
  EXPECT_FALSE(s.console.HoldsProgramDirectory());
  EXPECT_NE(s.console.ProgramDirectoryRefusal().find(dir.WithSeparator()), std::string::npos);
}

}  // namespace
}  // namespace ordevan
