// The command line as its users' habits expect it: usage errors short with a pointer to the
// help, "-" for standard input, --quiet and --verbose, the version on every program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

TEST(Conventions, AUsageErrorIsOneLineAndWhereTheHelpIsNotTheWholeHelp) {
  struct Case {
    const char* name;
    std::string command;  // after the program
    std::string program;  // as the message names it
    std::string why;
  };
  const std::string cli = ORDEVAN_CLI, unitsim = ORDEVAN_UNITSIM;
  const Case cases[] = {
      // Found by the option parser itself.
      {"unknown option", cli + " --no-config --bogus info", "ordevan-cli",
       "The following argument was not expected: --bogus"},
      {"value out of range", cli + " --no-config --cycles 0 station", "ordevan-cli",
       "--cycles: Value 0 not in range 1 to 1099511627776"},
      {"value refused by its check", cli + " --no-config --maintenance sometimes info",
       "ordevan-cli", "--maintenance: expected auto, ask or never"},
      {"a command's own option", cli + " keygen", "ordevan-cli keygen", "--output is required"},
      // Found by the front end.
      {"unknown step", cli + " --no-config connect frobnicate", "ordevan-cli",
       "unknown step \"frobnicate\""},
      {"step without its argument", cli + " --no-config vdd", "ordevan-cli",
       "step vdd needs its arguments: vdd 3.3|5.0"},
      {"command without its files", cli + " --no-config stats", "ordevan-cli",
       "stats needs at least one record file"},
      {"option of another command", cli + " --no-config --html x.html info", "ordevan-cli",
       "--html and --socket-life belong to stats"},
      {"simulator: parser", unitsim + " --bogus", "ordevan-unitsim",
       "The following argument was not expected: --bogus"},
      {"simulator: its own check", unitsim + " --firmware-version 0x10000", "ordevan-unitsim",
       "--firmware-version: not a 16-bit number: 0x10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const Result r = Shell(c.command, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.program + ": " + c.why + "\nsee " + c.program + " --help\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Conventions, AUsageErrorInJsonModeIsAlsoOneObjectOnStandardOutput) {
  struct Case {
    const char* name;
    std::string options;
    std::string why;
  };
  const Case cases[] = {
      {"the parser's", "--json --bogus info", "The following argument was not expected: --bogus"},
      {"the front end's", "--json connect frobnicate", "unknown step \"frobnicate\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const Result r = Shell(Cli(dir, "--no-config", c.options), dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "ordevan-cli: " + c.why + "\nsee ordevan-cli --help\n");
    ASSERT_EQ(Count(r.out, "\n"), 1u) << r.out;
    const auto object = nlohmann::json::parse(r.out);
    EXPECT_EQ(object, nlohmann::json({{"schema", 1},
                                      {"error", "usage"},
                                      {"message", c.why},
                                      {"exit_code", 2}}));
  }
}

TEST(Conventions, EveryProgramTellsItsVersionWithVAndVersion) {
  for (const std::string program : {std::string(ORDEVAN_CLI), std::string(ORDEVAN_UNITSIM)}) {
    for (const char* flag : {"-V", "--version"}) {
      SCOPED_TRACE(program + " " + flag);
      testing::TempDir dir;
      const Result r = Shell(program + " " + flag, dir);
      EXPECT_EQ(r.exitCode, 0);
      const std::string name = std::filesystem::path(program).filename().string();
      EXPECT_EQ(r.out, name + " " + ORDEVAN_VERSION + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace ordevan::clitest
