// A headless step passes only when the unit did what it asked, and says what happened when it
// did not: through the real program against a simulated unit that misbehaves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>

#include "CliSupport.h"
#include "support/AsNobody.h"

namespace ordevan::clitest {
namespace {

// The JSON object of the last step the run printed.
nlohmann::json LastStep(const Result& r) {
  std::istringstream lines(r.out);
  std::string line, last;
  // Blank lines are skipped, so a trailing one does not hide the last step.
  while (std::getline(lines, line)) {
    if (!line.empty()) last = line;
  }
  // If the run printed nothing, parse throws on the empty text and the test fails here.
  return nlohmann::json::parse(last);
}

// One misbehaving unit and the step that has to fail on it: unit holds the arguments the simulated
// unit starts with, steps is what follows connect, and detail is a part of the reason the step
// must give.
struct ReadingCase {
  const char* name;
  std::vector<std::string> unit;
  std::string steps;
  const char* detail;
  const char* message;  // a message box the window shows as well, or empty
};

// Runs connect and the case's step with --json against a unit of its own, then judges the last
// object printed. That object belongs to the step under test as long as a case names a single
// step. dataKey is the key under which a good reading would show its data.
void ExpectFailedWithoutData(const ReadingCase& c, const char* dataKey) {
  SCOPED_TRACE(c.name);
  testing::TempDir dir;
  UnitProcess unit(dir, c.unit);
  const Result r = Shell(Cli(dir, "--json --ports " + Quoted(unit.Port()), "connect " + c.steps), dir);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const nlohmann::json step = LastStep(r);
  EXPECT_EQ(step["outcome"], "failed");
  // A missing detail reads as empty text here, so the check fails with the dump of the step
  // instead of an exception.
  EXPECT_NE(step.value("detail", "").find(c.detail), std::string::npos) << step.dump();
  // Part of a reading must not be passed on as if it were the whole, so the key has to be absent
  // and not just shorter.
  EXPECT_FALSE(step.contains(dataKey)) << step.dump();
  if (*c.message) {
    EXPECT_NE(step["messages"].dump().find(c.message), std::string::npos) << step.dump();
  }
}

TEST(CliOutcomes, ADumpThatDidNotComeWholeFailsAndShowsNoTable) {
  // Step addresses are hexadecimal and the fault's byte counts decimal: "dump device 100" asks for
  // the page at 00000100, while partial=100 makes the unit send 100 of the page's 256 bytes.
  const ReadingCase cases[] = {
      {"device page never answered", {"--fault", "DUMPDEVICE:silent"}, "dump device 100",
       "did not answer DUMPDEVICE for the page at 00000100", ""},
      {"device page cut short", {"--fault", "DUMPDEVICE:partial=100"}, "dump device 0",
       "answered DUMPDEVICE for the page at 00000000 with 100 of 256 bytes", ""},
      {"buffer page cut short", {"--fault", "DUMPBUFFER:partial=17"}, "dump buffer 200",
       "answered DUMPBUFFER for the page at 00000200 with 17 of 256 bytes", ""},
      {"VPP error", {"--fault", "DUMPDEVICE:supply=VPP"}, "dump device 0", "\"VPP Error\"",
       "[message] Error VPP"},
      {"VDD error", {"--fault", "DUMPDEVICE:supply=VDD"}, "dump device 0", "\"VDD Error\"",
       "[message] Error VDD"},
  };
  for (const ReadingCase& c : cases) ExpectFailedWithoutData(c, "result");
}

TEST(CliOutcomes, SocketReadingsThatDidNotComeWholeFailWithoutTexts) {
  const ReadingCase cases[] = {
      {"identities cut short", {"--fault", "SOCKET-ID:partial=19"}, "socket-ids",
       "answer to SOCKET ID ended before its 64 bytes", ""},
      {"counts never answered", {"--fault", "SOCKET-CNT:silent"}, "socket-counts",
       "did not answer SOCKET CNT", ""},
  };
  // A reading's texts are its "readings" (a socket operation's results are its "sockets").
  for (const ReadingCase& c : cases) {
    ExpectFailedWithoutData(c, "readings");
    // Each call starts a new unit and a new run, so every case runs twice, once for each key.
    ExpectFailedWithoutData(c, "sockets");
  }
}

// The counterpart without faults: it shows that the failures above come from the faults and not
// from the steps themselves.
TEST(CliOutcomes, WholeReadingsStillPass) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()),
                             "connect socket-counts dump device 0"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("socket 8: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("000000   FF FF"), std::string::npos) << r.out;
}

TEST(CliOutcomes, SettingsTheUnitDidNotAcknowledgeFailTheirStep) {
  struct Case {
    const char* name;
    std::string fault;
    std::string step;
    const char* detail;
  };
  // The wording depends on whether the unit answered. A status of 0 is an answer and counts as a
  // refusal; a hangup or silence leaves the setting unacknowledged.
  const Case cases[] = {
      {"device refused", "SETINFO:status=0", "device S3F94C8",
       "the unit refused the settings of the device S3F94C8"},
      {"VDD with the unit gone", "SETINFO:hangup", "vdd 3.3",
       "the unit did not acknowledge the VDD 3.3 V"},
      {"VPP never answered", "SETINFO:silent", "vpp 12.0",
       "the unit did not acknowledge the VPP 12.0 V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {"--fault", c.fault});
    // The info step is there as a probe: it would print the port if the run went on after the
    // failed setting.
    const Result r =
        Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "connect " + c.step + " info"), dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("port:"), std::string::npos);  // the run ended at the settings step
  }
}

TEST(CliOutcomes, AConnectThatInstalledFirmwareOrFpgaCodeSaysSo) {
  struct Case {
    const char* name;
    std::string options;  // how the unit starts
    int exitCode;
    // Whole ends of lines that standard output must hold; the check appends the line end, so a
    // longer line does not match.
    std::vector<std::string> out;
    const char* err;
  };
  testing::TempDir unitDir;
  // Declared ahead of the cases because the last one needs its port, and it has to stay alive
  // through the loop. The version is written as hexadecimal digits: 0x0121 is shown as 1.21.
  UnitProcess oldFirmware(unitDir, {"--firmware-version", "0x0121"});
  // An upgrade gives exit code 4, also when FPGA code was installed in the same connect. FPGA code
  // alone gives 0 and the run goes on, so info can report it as present. A refused upgrade is a
  // plain failure, 1.
  const Case cases[] = {
      {"firmware upgraded", "--simulate --simulate-firmware 0121", 4,
       {"firmware: upgraded from 1.21; power-cycle the unit, then connect again"},
       "connect: the unit had firmware 1.21 and took the carried firmware; it restarts"},
      {"FPGA code installed", "--simulate --simulate-without-fpga", 0,
       {"FPGA code: the unit had none; installed", "FPGA code: present"}, ""},
      {"both", "--simulate --simulate-without-fpga --simulate-firmware 0120", 4,
       {"FPGA code: the unit had none; installed", "firmware: upgraded from 1.20; power-cycle the unit, then connect again"},
       "power-cycle it, then connect again"},
      // This build's stand-in firmware goes to no unit but its own simulated one.
      {"upgrade refused", "--ports " + Quoted(oldFirmware.Port()), 1, {},
       "connect failed: the unit's firmware 1.21 is not the version this console speaks, and "
       "the upgrade failed (no image for this unit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const Result r = Shell(Cli(dir, c.options, "connect info"), dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    for (const std::string& line : c.out) {
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A unit with other firmware did answer, so it must not be reported as missing.
    EXPECT_EQ(r.err.find("no unit answered"), std::string::npos) << r.err;
  }
  // Exit code 4 has its own meaning in --help.
  testing::TempDir dir;
  const Result help = Shell(std::string(ORDEVAN_CLI) + " --help", dir);
  EXPECT_NE(help.out.find("  4    connect found other firmware and upgraded it"), std::string::npos)
      << help.out;
}

// The program as an ordinary user: exclusive mode does not keep the superuser out.
Result ShellAsOrdinaryUser(const std::string& command, const testing::TempDir& dir) {
  // Without superuser rights the plain shell already runs as an ordinary user.
  if (geteuid() != 0) return Shell(command, dir);
  // The redirections are opened by the shell after the change of user, so that user must be able
  // to create files in this directory.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const auto out = dir.Path() / "stdout";
  const auto err = dir.Path() / "stderr";
  const std::string line =
      command + " </dev/null >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
  Result r;
  r.exitCode = testing::RunAsNobody([&] {
    execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
    // Reached only if execl fails, since on success the shell replaces this process. 127 is the
    // shell's own code for a command it cannot run.
    return 127;
  });
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

TEST(CliOutcomes, APortHeldByAnotherProgramIsNamed) {
  struct Case {
    const char* name;
    // Takes the port in the manner of another program and tells whether that worked.
    std::function<bool(int fd)> hold;
  };
  const Case cases[] = {
      // As a second console does.
      {"locked", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      // As a terminal program does.
      {"exclusive", [](int fd) { return ioctl(fd, TIOCEXCL) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {});
    // Resolves links, so the path given to --ports is the same text that the messages are searched
    // for.
    const std::string device = std::filesystem::canonical(unit.Port()).string();
    // All permissions without the execute bits, 0777 down to 0666: everyone may read and write, so
    // an ordinary user's open fails because of the hold and not for lack of rights.
    std::filesystem::permissions(device, std::filesystem::perms::all &
                                             ~std::filesystem::perms::others_exec &
                                             ~std::filesystem::perms::group_exec &
                                             ~std::filesystem::perms::owner_exec);
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int held = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(c.hold(held));
    // The first port in the list does not exist. The report still has to name the one that is
    // busy.
    const Result r = ShellAsOrdinaryUser(
        Cli(dir, "--ports " + Quoted("/dev/ordevan-none," + device), "connect"), dir);
    ioctl(held, TIOCNXCL);  // exclusive mode outlives the descriptor
    // Closing also gives up the flock, so after this neither kind of hold is left for the second
    // scan.
    close(held);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("  ** Connection Error!! **  \n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("connect failed: no unit answered; the port " + device +
                         " is in use by another program"),
              std::string::npos)
        << r.err;
    // The message box the window shows too.
    EXPECT_NE(r.err.find("[warning] The port " + device + " is in use by another program"),
              std::string::npos)
        << r.err;
    // Once it is free, the same scan finds the unit.
    EXPECT_EQ(ShellAsOrdinaryUser(Cli(dir, "--ports " + Quoted(device), "connect"), dir).exitCode, 0);
  }
}

TEST(CliOutcomes, PasswordStepsSayWhetherTheUnitRefusedOrTheTextWasUnfit) {
  struct Case {
    const char* name;
    std::string passwordFile;  // empty: the passwords come from standard input
    std::string input;
    std::string steps;
    int exitCode;
    const char* err;
    // Whether the new password got as far as the unit, which tells a refusal by the unit from one
    // by the program.
    bool unitSeesSetPw;
    // Judged by GETINFO, the packet of connect; false means the run ended before it talked to the
    // unit.
    bool unitSeesAnything;
  };
  // Unfit text gives exit code 2, a refusal by the unit 1. NINECHARS is one character over the
  // limit of 8. Typed in, it is read only when its step asks, after connect, so the unit has seen
  // GETINFO; in the file it is found before the run starts, so the unit sees nothing. NEW1 fits
  // and is sent, and the unit then refuses the current password.
  const Case cases[] = {
      {"wrong password for read-buffer", "WRONG\n", "", "connect read-buffer", 1,
       "read-buffer failed: the unit refused the password; nothing was read", false, true},
      {"new password too long, typed in", "", "SIMTEST\nNINECHARS\n", "connect change-password", 2,
       "change-password failed: New password is longer than the 8 characters the unit takes",
       false, true},
      {"new password too long in the file", "SIMTEST\nNINECHARS\n", "", "connect change-password",
       2, "line 2 of the password file is longer than the 8 characters the unit takes", false,
       false},
      {"current password refused", "WRONG\nNEW1\n", "", "connect change-password", 1,
       "change-password failed: the unit refused the current password", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {});
    std::string options = "--ports " + Quoted(unit.Port());
    if (!c.passwordFile.empty()) {
      std::ofstream(dir.Path() / "pw") << c.passwordFile;
      options += " --password-file " + Quoted((dir.Path() / "pw").string());
    }
    const Result r = Shell(Cli(dir, options, c.steps), dir, c.input);
    // Some packets below must be absent, so the unit has to settle first; an early look could miss
    // one that arrives late.
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A refused password must not be reported as a read that broke off.
    EXPECT_EQ(r.err.find("not read back whole"), std::string::npos) << r.err;
    EXPECT_EQ(unit.Received().find("packet SET_PW") != std::string::npos, c.unitSeesSetPw);
    EXPECT_EQ(unit.Received().find("packet GETINFO") != std::string::npos, c.unitSeesAnything);
  }
}

// Read Buffer reads what the unit holds, even past the memory of the device selected now; a
// range that cannot be the unit's buffer is refused with a reason of its own.
TEST(CliOutcomes, ReadBufferIsBoundByTheUnitsBufferNotTheSelectedDevice) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    int exitCode;
    const char* err;
    // How many READBUFFER packets the unit must get, one for each page; 0 also selects the checks
    // for a refused range.
    int pages;
  };
  // The end address is included: 0x1F00 to 0x2000 is 257 bytes, one full page of 256 and a single
  // byte on the next, hence two pages. The second range ends far above 0017FFFF, the last address
  // of the buffer, and is refused before any page is asked for.
  const Case cases[] = {
      {"an image for a larger device than the S3F94C8", "0x1F00", "0x2000", 0, "", 2},
      {"past the unit's buffer", "0", "0xFFFFFFFF", 1,
       "read-buffer failed: the unit reports the range 00000000-FFFFFFFF, which does not fit "
       "its buffer (00000000-0017FFFF): nothing was read",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {"--data-range", c.start, c.end});
    std::ofstream(dir.Path() / "pw") << "SIMTEST\n";
    const Result r = Shell(Cli(dir,
                               "--ports " + Quoted(unit.Port()) + " --password-file " +
                                   Quoted((dir.Path() / "pw").string()),
                               "connect device S3F94C8 read-buffer"),
                           dir);
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(Count(unit.Received(), "packet READBUFFER"), std::size_t(c.pages));
    if (c.pages == 0) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // The window's message box, and not the text that means end below start.
      EXPECT_NE(r.err.find("[error] Error : Buffer Range"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("Error : Address"), std::string::npos) << r.out;
      // A refused read leaves no file behind that could be taken for the unit's contents.
      EXPECT_FALSE(std::filesystem::exists(dir.Path() / "corvexa.hex"));
    } else {
      EXPECT_TRUE(std::filesystem::exists(dir.Path() / "corvexa.hex"));
    }
  }
}

TEST(CliOutcomes, AfterChangePasswordTheLaterStepsUseTheNewOne) {
  testing::TempDir dir;
  // Typed in small letters: the unit stores what the box sends, capitals.
  std::ofstream(dir.Path() / "pw") << "SIMTEST\nnewpw1\n";
  // Every step after change-password that needs a password would be refused with the old one, and
  // the exit code would show it. The info step comes last to report the key lock as the unit holds
  // it after both changes.
  const Result r = Shell(Cli(dir, "--simulate --password-file " + Quoted((dir.Path() / "pw").string()),
                             "connect change-password key-lock on key-lock off clear-count "
                             "read-buffer info"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Success : Password Changed!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Success : Counter Cleared!"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("key lock: off\n"), std::string::npos) << r.out;
  // --help says how the file is read, for the manual page too.
  const Result help = Shell(std::string(ORDEVAN_CLI) + " --help", dir);
  EXPECT_NE(help.out.find("and the later\nsteps of the run then use the new one"), std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace ordevan::clitest
