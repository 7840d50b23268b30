// What a connect may do on its own to a unit that needs its firmware or FPGA code: the
// maintenance policy decides, and a refusal sends the unit nothing that changes it.
#include <gtest/gtest.h>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

TEST(MaintenancePolicy, NeverAndAnUnansweredAskSendNothingThatChangesTheUnit) {
  struct Case {
    const char* name;
    std::vector<std::string> unit;  // how the unit starts
    std::string policy;
    const char* needs;
  };
  const Case cases[] = {
      {"old firmware, never", {"--firmware-version", "0x0121"}, "--maintenance never",
       "its firmware is 1.21 where this console speaks 1.22"},
      {"no FPGA code, never", {"--no-fpga"}, "--maintenance never", "it has no FPGA code"},
      // Nobody at a terminal to answer: no.
      {"old firmware, ask without a terminal", {"--firmware-version", "0x0121"},
       "--maintenance ask", "its firmware is 1.21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, c.unit);
    const Result r =
        Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " " + c.policy, "connect info"), dir);
    EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
    EXPECT_NE(r.err.find(c.needs), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was sent to it."), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" * Ordevan is disconnected *"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("port:"), std::string::npos) << "the run ended at connect";
    ASSERT_TRUE(unit.Settle());
    const std::string received = unit.Received();
    EXPECT_EQ(received.find("FWUPGRADE"), std::string::npos) << received;
    EXPECT_EQ(received.find("FPGACODE"), std::string::npos) << received;
  }
  // Exit code 5 has its own meaning in --help.
  testing::TempDir dir;
  const Result help = Shell(std::string(ORDEVAN_CLI) + " --help", dir);
  EXPECT_NE(help.out.find("  5    the unit needs maintenance"), std::string::npos) << help.out;
}

// Asked at a terminal, the operator's answer decides.
TEST(MaintenancePolicy, AskTakesTheOperatorsAnswer) {
  struct Case {
    const char* answer;
    int exitCode;
    const char* seen;
  };
  const Case cases[] = {
      {"y\n", 4, "power-cycle the unit, then connect again"},
      {"n\n", 5, "needs maintenance the policy does not allow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    testing::TempDir dir;
    // The built-in simulated unit is the one that may take this build's stand-in firmware.
    TerminalProcess terminal(
        Cli(dir, "--simulate --simulate-firmware 0121 --maintenance ask", "connect info"));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitForOutput("[y/N] ")) << terminal.Output();
    EXPECT_NE(terminal.Output().find("its firmware is 1.21"), std::string::npos);
    terminal.Type(c.answer);
    const Result r = terminal.Wait();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.seen), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace ordevan::clitest
