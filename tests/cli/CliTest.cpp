// The headless front end as a production line runs it: the real program against a simulated
// unit, judged by its exit code, its output and what the unit received.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

// One run covers the chain from connect to disconnect without a UnitProcess, because --simulate
// supplies the unit. Shell returns after the program has ended, so the log file is complete when
// the test reads it.
TEST(Cli, AWholeProductionJobSucceeds) {
  testing::TempDir dir;
  const std::string log = (dir.Path() / "job.log").string();
  const Result r = Shell(Cli(dir, "--simulate --log-file " + Quoted(log),
                          "connect device S3F94C8 open " + Quoted(DemoHex()) +
                              " download program verify buffer-checksum disconnect"),
                      dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {" * Ordevan is connected *", "OK!!", "Success!!", " [  PROGRAM  ] ",
                           "   complete!!", " [  Verify  ] ", "socket 8: Success",
                           "checksum: FE00", " * Ordevan is disconnected *"}) {
    // The appended line break makes each expected text end its output line, so "socket 8: Success"
    // followed by further words would not match. The start of the line is left open.
    EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // The log file holds the operator log with its CR LF, line for line as printed.
  const std::string file = ReadAll(log);
  // Two CR LF pairs in a row mean that an empty line follows Success!! in the log file.
  EXPECT_NE(file.find("Success!!\r\n\r\n"), std::string::npos);
  EXPECT_EQ(file.find("socket 1:"), std::string::npos);  // the step results are not log lines
}

// The mask has one bit per socket, the lowest for socket 1. 0x05 is binary 101, so sockets 1 and 3
// fail and socket 2 between them passes. Checking the neighbour shows that the results are not
// merely all set to Fail.
TEST(Cli, AFailedSocketOnProgramExitsWithThree) {
  testing::TempDir dir;
  // The unit is declared after the directory and so destroyed before it, since its link and log
  // lie in there. Its constructor waits up to 30 seconds for the link, so the port normally exists
  // before the program starts.
  UnitProcess unit(dir, {"--fault", "PROGRAM:mask=0x05"});
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "connect program verify"), dir);
  // A failed socket has an exit code of its own: 3, against 1 for a step that failed as a whole
  // and 2 for a usage error.
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.out.find("socket 1: Fail\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 2: Success\n"), std::string::npos);
  EXPECT_NE(r.out.find("socket 3: Fail\n"), std::string::npos);
  EXPECT_EQ(r.out.find(" [  Verify  ] "), std::string::npos);  // the run ended at Program
}

// Here the unit gives no answer to PROGRAM, where the mask fault above answers with failed
// sockets. The sockets are printed as Fail in both tests, so the exit code, 1 instead of 3, is
// what tells a script the two apart.
TEST(Cli, ASilentUnitExitsWithOne) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--fault", "PROGRAM:silent"});
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), "connect program"), dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\nFail!!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("socket 1: Fail\n"), std::string::npos);
  EXPECT_NE(r.err.find("program failed"), std::string::npos) << r.err;
}

TEST(Cli, NoUnitAtAllExitsWithOne) {
  testing::TempDir dir;
  const Result r = Shell(Cli(dir, "--ports /dev/ordevan-none", "connect"), dir);
  // The command line itself is well formed, so a port that cannot be reached counts as a failed
  // step and not as a usage error, which would be 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("  ** Connection Error!! **  \n"), std::string::npos);
}

// The message is searched for as a part of standard error, so a case may give just its stable
// beginning. The unknown device case stops before the list of names and need not change when a
// device is added.
struct UsageCase {
  const char* steps;
  const char* message;
};

// All but the last case begin with a valid connect. A program that ran steps while still reading
// them would reach the unit before it met the bad one, so these cases check that the whole line is
// judged first.
TEST(Cli, UsageErrorsExitWithTwoAndSendNothing) {
  const UsageCase cases[] = {
      {"connect bogus", "unknown step \"bogus\""},
      {"connect device", "needs its arguments: device NAME"},
      {"connect device S3F00X0", "unknown device \"S3F00X0\"; the devices are: "},
      {"connect vdd 4.0", "VDD must be 3.3 or 5.0"},
      {"connect vpp 13.0", "VPP must be one of"},
      {"connect option turbo on", "unknown option \"turbo\""},
      {"connect option verify maybe", "expected on or off"},
      {"connect range 0 G", "addresses must be 1 to 8 hexadecimal digits"},
      {"", "no steps given"},
  };
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  for (const UsageCase& c : cases) {
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()), c.steps), dir);
    EXPECT_EQ(r.exitCode, 2) << c.steps;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.steps << ": " << r.err;
    // Where the help is, not the whole help.
    EXPECT_TRUE(r.err.ends_with("\nsee ordevan-cli --help\n")) << c.steps << ": " << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << c.steps;
    EXPECT_TRUE(r.out.empty()) << c.steps;
  }
  // One unit serves all the cases and its log grows over them, so a single look at the end covers
  // each run.
  EXPECT_EQ(unit.Received().find("GETINFO"), std::string::npos) << unit.Received();
}

// Progress comes as lines of its own, between the steps' objects.
TEST(Cli, JsonGivesOneObjectPerStepAndProgressLinesBetween) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--fault", "VERIFY:mask=0x80"});
  // The VERIFY mask 0x80 sets bit 7 alone, which fails the eighth socket, index 7 in the JSON
  // array. The steps place verify before disconnect so that the failure leaves one step unrun.
  const Result r = Shell(Cli(dir, "--json --ports " + Quoted(unit.Port()),
                          "connect device S3F94C8 open " + Quoted(DemoHex()) +
                              " download buffer-checksum verify disconnect"),
                      dir);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  std::vector<nlohmann::json> objects, progress;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json j = nlohmann::json::parse(line);
    // Only the progress lines carry this key. The number of step objects read so far is the index
    // the next one will get, so it names the step a progress line belongs to.
    if (j.contains("progress")) {
      // A progress line belongs to the step whose object follows it.
      j["before_step"] = objects.size();
      progress.push_back(std::move(j));
    } else {
      objects.push_back(std::move(j));
    }
  }
  // The six are connect, device, open, download, buffer-checksum and verify; disconnect would be a
  // seventh. This has to be an ASSERT, because the checks below index up to objects[5].
  ASSERT_EQ(objects.size(), 6u) << r.out;  // the run ends at the failed Verify
  // Download's own percentages, one line per change, rising to 100, before the download's object.
  std::vector<int> download;
  for (const auto& p : progress) {
    if (p["progress"] == "download") {
      // Download is the fourth step, so three objects, connect, device and open, must have come
      // before each of its progress lines.
      EXPECT_EQ(p["before_step"], 3u) << p.dump();
      // A percentage of one digit gets a second blank to keep the width: 7 gives "Download  7%"
      // and 42 gives "Download 42%".
      EXPECT_EQ(p["text"], (p["percent"].get<int>() < 10 ? "Download  " : "Download ") +
                               std::to_string(p["percent"].get<int>()) + "%");
      download.push_back(p["percent"]);
    }
  }
  ASSERT_FALSE(download.empty()) << r.out;
  EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
  // Sorted alone would let repeats through, as in 10, 10, 20. Finding no equal neighbours as well
  // makes the sequence strictly rising, which is what one line per change means.
  EXPECT_EQ(std::adjacent_find(download.begin(), download.end()), download.end());
  EXPECT_EQ(download.back(), 100);
  EXPECT_EQ(objects[0]["step"], "connect");
  EXPECT_EQ(objects[0]["outcome"], "ok");
  EXPECT_EQ(objects[0]["log"][0], " * Ordevan is connected *");
  EXPECT_EQ(objects[1]["args"][0], "S3F94C8");
  EXPECT_EQ(objects[2]["checksum"], "FE00");
  EXPECT_EQ(objects[3]["step"], "download");
  EXPECT_EQ(objects[4]["checksum"], "FE00");
  const auto& verify = objects[5];
  EXPECT_EQ(verify["outcome"], "socket-failed");
  // The size must hold before the indexing below: verify is a const reference, and reading past
  // the end of a const JSON array is undefined.
  ASSERT_EQ(verify["sockets"].size(), 8u);
  // The words of every object and event: pass, fail, empty, unknown.
  EXPECT_EQ(verify["sockets"][0], "pass");
  EXPECT_EQ(verify["sockets"][7], "fail");
}

TEST(Cli, JobFilesSkipCommentsAndBlankLines) {
  testing::TempDir dir;
  const auto job = dir.Path() / "line3.job";
  // The temporary stream closes at the end of this statement, so the job is fully written before
  // the program reads it. The device line ends in CR LF; a CR kept as part of the name would make
  // it an unknown device. The path after open needs no quotes, as no shell sees it.
  std::ofstream(job) << "# station 3, night shift\n\nconnect\n   # the catalogue name\n"
                        "device S3F94C8\r\nopen " << DemoHex() << "\ndownload\n";
  const Result r = Shell(Cli(dir, "--simulate --job " + Quoted(job.string()), "disconnect"), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Success!!\n"), std::string::npos);
  EXPECT_NE(r.out.find(" * Ordevan is disconnected *"), std::string::npos);  // after the job's steps
}

TEST(Cli, AMissingJobFileIsAUsageError) {
  testing::TempDir dir;
  const Result r = Shell(Cli(dir, "--job " + Quoted((dir.Path() / "none.job").string()), ""), dir);
  EXPECT_EQ(r.exitCode, 2);
  // Exit code 2 would also come from having no steps, which this command line lacks too, so the
  // message is needed to show that the missing file was the reason.
  EXPECT_NE(r.err.find("cannot read the job file"), std::string::npos);
}

// The README's run command on a machine without a display.
TEST(Cli, TheDemoJobRuns) {
  testing::TempDir dir;
  // The job is named relative to the source directory, hence the cd. The redirections that Shell
  // appends apply to the last command of the list, so they capture the program and not the cd.
  const Result r = Shell("cd " + Quoted(ORDEVAN_SOURCE_DIR) + " && " +
                          Cli(dir, "--simulate --job examples/demo.job", ""),
                      dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("checksum: FE00\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ordevan::clitest

namespace ordevan::clitest {
namespace {

TEST(Cli, PasswordsComeFromTheirFileAndAreNeverShown) {
  testing::TempDir dir;
  const auto pw = dir.Path() / "password";
  std::ofstream(pw) << "SIMTEST\n";
  const std::string log = (dir.Path() / "job.log").string();
  const Result r = Shell(Cli(dir, "--simulate --password-file " + Quoted(pw.string()) +
                                      " --log-file " + Quoted(log) + " --json",
                             "connect clear-count key-lock on key-lock off read-buffer"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("[information] Success : Counter Cleared!   "), std::string::npos) << r.err;
  // Matching the raw text also fixes the order step, args, outcome, which a parsed nlohmann::json
  // would lose because it sorts its keys.
  EXPECT_NE(r.out.find("\"step\":\"read-buffer\",\"args\":[],\"outcome\":\"ok\""), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "corvexa.hex"));
  for (const std::string* text : {&r.out, &r.err}) {
    EXPECT_EQ(text->find("SIMTEST"), std::string::npos);
  }
  EXPECT_EQ(ReadAll(log).find("SIMTEST"), std::string::npos);
}

// The copies of an image the program directory keeps are for this user only, whatever the
// data file's mode: only the file's owner could tell whether its folders let others reach it.
TEST(Cli, TheImageFileAndTheReadBackAreTheUsersOnly) {
  struct Case {
    const char* name;
    std::filesystem::perms source;
    const char* umask;
    unsigned mode;
  };
  namespace fsp = std::filesystem;
  // The expected mode is 0600 without the bits of the umask, whatever the source's mode. A umask
  // of 022 takes nothing from 0600, and 000 takes nothing at all, so there the program itself must
  // ask for 0600. With 0277 the owner's write bit goes too: 0600 becomes 0400.
  const Case cases[] = {
      {"a private data file", fsp::perms::owner_read | fsp::perms::owner_write, "022", 0600},
      {"a data file all may read",
       fsp::perms::owner_read | fsp::perms::owner_write | fsp::perms::group_read |
           fsp::perms::others_read,
       "022", 0600},
      {"a umask that allows everything", fsp::perms::owner_read | fsp::perms::owner_write, "000",
       0600},
      // The process's umask still takes away what it takes away.
      {"a umask that takes the write bit", fsp::perms::owner_read, "0277", 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new directory, because a file that already exists keeps its mode when it is
    // written again and would hide the effect of the next umask.
    testing::TempDir dir;
    const auto source = dir.Path() / "app.hex";
    // The test changes the mode of a copy, so the example in the source tree stays as it is.
    std::filesystem::copy_file(DemoHex(), source);
    std::filesystem::permissions(source, c.source, std::filesystem::perm_options::replace);
    const auto pw = dir.Path() / "password";
    std::ofstream(pw) << "SIMTEST\n";
    const Result r =
        Shell(std::string("umask ") + c.umask + "; " +
                  Cli(dir, "--simulate --password-file " + Quoted(pw.string()),
                      "open " + Quoted(source.string()) + " connect read-buffer"),
              dir);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    for (const char* name : {"corvexa.bin", "corvexa.hex"}) {
      struct stat st{};
      ASSERT_EQ(stat((dir.Path() / name).c_str(), &st), 0) << name;
      // The mask drops the file type: a regular file's 0100600 becomes 0600.
      EXPECT_EQ(st.st_mode & 0777, c.mode) << name;
    }
  }
}

TEST(Cli, AWrongPasswordFailsTheStep) {
  testing::TempDir dir;
  const auto pw = dir.Path() / "password";
  std::ofstream(pw) << "WRONG\n";
  const Result r = Shell(Cli(dir, "--simulate --password-file " + Quoted(pw.string()),
                             "connect clear-count info"),
                         dir);
  // The password file exists and is not empty, so the command line is accepted. The failure
  // belongs to the step and gives 1, not 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[error] Error : Password!   "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("port:"), std::string::npos);  // the run ended at clear-count
}

TEST(Cli, PasswordsFromStandardInput) {
  testing::TempDir dir;
  // Without --password-file the passwords are read from standard input, one per line: first the
  // current one, then the new one.
  const Result r = Shell(Cli(dir, "--simulate", "connect change-password"), dir, "SIMTEST\nNEW1\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Success : Password Changed!   "), std::string::npos) << r.err;
}

TEST(Cli, AMissingOrEmptyPasswordFileIsAUsageError) {
  testing::TempDir dir;
  std::ofstream(dir.Path() / "empty");
  for (const char* name : {"missing", "empty"}) {
    const Result r = Shell(
        Cli(dir, "--simulate --password-file " + Quoted((dir.Path() / name).string()), "connect"),
        dir);
    EXPECT_EQ(r.exitCode, 2) << name;
    EXPECT_NE(r.err.find("is missing or empty"), std::string::npos) << name;
    // connect needs no password, yet it printed nothing, so the password file is checked before
    // the first step runs.
    EXPECT_TRUE(r.out.empty()) << name;
  }
}

TEST(Cli, DumpShowsThePageAsTheWindowsTable) {
  testing::TempDir dir;
  const Result r = Shell(Cli(dir, "--simulate", "connect dump buffer 100"), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("         00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("000100   FF FF"), std::string::npos);
  // A page is 16 rows of 16 bytes. Starting at 100, the last row is at 100 + F0 = 1F0, all in
  // hexadecimal.
  EXPECT_NE(r.out.find("0001F0   FF"), std::string::npos);
}

}  // namespace
}  // namespace ordevan::clitest
