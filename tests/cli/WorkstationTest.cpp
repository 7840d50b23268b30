// The headless program on a workstation and a line: its configuration file, job files run
// from anywhere, a dry run, shell completion and a log file that logrotate can rotate.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/CliSupport.h"

namespace ordevan::clitest {
namespace {

namespace fs = std::filesystem;

// Makes the missing folders and replaces a file that is already there, so a test can write the
// same path again for its next case. The temporary stream closes at the end of its statement, so
// the text is complete on disk before the path is returned. Binary mode leaves CR and LF as given.
std::string Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The program without the test's --data-dir: the configuration is to give it.
std::string Bare(const std::string& options, const std::string& steps) {
  // Both arguments are pasted in as shell text; a path or value in them has to be passed through
  // Quoted by the caller.
  return std::string(ORDEVAN_CLI) + " " + options + " " + steps;
}

TEST(Workstation, TheConfigurationFileGivesPortsDataDirectoryAndLogFile) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const fs::path configDir = dir.Path() / "xdg" / "ordevan";
  // Relative paths are the configuration file's folder's.
  Write(configDir / "ordevan.conf", "ports = /dev/ordevan-missing," + unit.Port() +
                                        "\ndata-dir = data\nlog-file = logs/console.log\n"
                                        "maintenance = ask\nstation = bench 2\n");
  // The log's folder is made here, but the data folder is not: that it exists after the run shows
  // that the program made it.
  fs::create_directories(configDir / "logs");
  // Starting in / tells the two readings of a relative path apart: "data" has to turn up beside
  // the configuration file, not under the root. ORDEVAN_PORTS is set but empty, and the file's
  // ports must still count. The first of them does not exist, so the scan has to go on to the
  // second.
  const Result r = Shell("cd / && XDG_CONFIG_HOME=" + Quoted((dir.Path() / "xdg").string()) +
                             " ORDEVAN_PORTS= " + Bare("", "connect info disconnect"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("port: " + unit.Port() + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(configDir / "data")) << "the program directory is the configured one";
  const std::string log = ReadAll(configDir / "logs" / "console.log");
  EXPECT_NE(log.find(" * Ordevan is connected *\r\n"), std::string::npos) << log;
}

TEST(Workstation, TheEnvironmentOutranksTheUsersFileAndTheCommandLineBoth) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // A port that does not exist: a run that takes its ports from this file cannot connect and exits
  // with 1.
  Write(dir.Path() / "xdg" / "ordevan" / "ordevan.conf", "ports = /dev/ordevan-from-file\n");
  const std::string xdg = "XDG_CONFIG_HOME=" + Quoted((dir.Path() / "xdg").string());
  struct Case {
    const char* name;
    std::string environment;
    std::string options;
    bool connects;
  };
  // The unit's real port is given by the source that should win and a missing one by the sources
  // below it, so a successful connection shows which source was used.
  const Case cases[] = {
      {"the file alone", "", "", false},
      {"the environment over the file", "ORDEVAN_PORTS=" + Quoted(unit.Port()), "", true},
      {"the command line over the environment", "ORDEVAN_PORTS=/dev/ordevan-from-environment",
       "--ports " + Quoted(unit.Port()), true},
      {"--no-config leaves the defaults", "", "--no-config --ports " + Quoted(unit.Port()), true},
  };
  for (const Case& c : cases) {
    const Result r = Shell(xdg + " " + c.environment + " " + Cli(dir, c.options, "connect disconnect"), dir);
    EXPECT_EQ(r.exitCode, c.connects ? 0 : 1) << c.name << ": " << r.err;
  }
}

// The system's file is /etc/ordevan/ordevan.conf: a test can put one there only in a mount
// namespace of its own, with the test's folder laid over /etc. Empty where that is not allowed.
std::string WithSystemFile(const fs::path& overEtc) {
  // In an overlay the leftmost lower folder lies on top: the test's ordevan/ordevan.conf is seen
  // under /etc, and the rest of the real /etc shows through. With no upper folder the mount is
  // read-only.
  const std::string mount = "mount -t overlay overlay -o lowerdir=" + overEtc.string() + ":/etc /etc";
  // Tries the mount in a namespace that ends with the probe. Private propagation keeps it from
  // spreading to the rest of the system, here and in the prefix returned below.
  const std::string probe = "unshare -m --propagation private sh -c " + Quoted(mount) + " 2>/dev/null";
  if (std::system(probe.c_str()) != 0) return {};
  // The caller appends the program and its arguments after this prefix. The shell receives them as
  // $0 and $@, so "ordevan-cli --ports X" arrives with $0 = ordevan-cli, and exec hands the
  // process over, exit code included. Each run mounts anew, which lets a test change the file
  // between runs.
  return "unshare -m --propagation private sh -c " + Quoted(mount + " && exec \"$0\" \"$@\"") + " ";
}

// Every key of the configuration, given by every source: the command line over the environment
// over the user's file over the system's. Each run gives the key's winning value at one level
// and other values at every level below it.
TEST(Workstation, EveryKeyFromEverySourceFollowsThePrecedence) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // The folder has to exist before WithSystemFile probes, since an overlay cannot be mounted from
  // a missing one. The configuration file itself can be written later.
  fs::create_directories(dir.Path() / "etc" / "ordevan");
  const std::string systemPrefix = WithSystemFile(dir.Path() / "etc");
  if (systemPrefix.empty()) std::cout << "no mount namespace here: the system's file is left out\n";
  // Strongest first. The loops depend on this order: the levels after the winner are those it must
  // beat, and a count of 3 instead of 4 drops just the system's file.
  enum Level { kCommandLine, kEnvironment, kUser, kSystem };
  const int levels = systemPrefix.empty() ? 3 : 4;
  const char* names[] = {"command line", "environment", "user", "system"};
  struct Values {
    std::string ports, dataDir, record, logFile, station, operatorName;
    bool timestamps;
  };
  // Apart from the port and the timestamps, the values follow from the level alone: level 1 gives
  // data-1, records-1.jsonl, console-1.log and "station 1". The checks after a run can so call
  // this again to learn which paths the winner and the losers were given. A losing port is a path
  // where nothing exists.
  const auto valuesAt = [&](int level, bool wins, bool timestamps) {
    const std::string n = std::to_string(level);
    return Values{wins ? unit.Port() : (dir.Path() / ("no-unit-" + n)).string(),
                  (dir.Path() / ("data-" + n)).string(),
                  (dir.Path() / ("records-" + n + ".jsonl")).string(),
                  (dir.Path() / ("console-" + n + ".log")).string(),
                  "station " + n, "operator " + n, timestamps};
  };
  const fs::path xdg = dir.Path() / "xdg";
  // Clears what the shell running the tests may have set. The round's own assignments stand after
  // it on the program's command, so they are not cleared.
  const std::string unsetAll =
      "unset ORDEVAN_PORTS ORDEVAN_DATA_DIR ORDEVAN_RECORD ORDEVAN_LOG_FILE ORDEVAN_LOG_TIMESTAMPS "
      "ORDEVAN_MAINTENANCE ORDEVAN_STATION ORDEVAN_OPERATOR; ";
  const auto fileText = [](const Values& v) {
    return "ports = " + v.ports + "\ndata-dir = " + v.dataDir + "\nrecord = " + v.record +
           "\nlog-file = " + v.logFile + "\nlog-timestamps = " + (v.timestamps ? "yes" : "no") +
           "\nstation = " + v.station + "\noperator = " + v.operatorName + "\n";
  };
  // A round leaves the levels above the winner unset and fills the winner and those below. With
  // winner = 1 the options stay empty, the environment has the real port, and the user's and the
  // system's files have ports that do not exist.
  for (int winner = 0; winner < levels; ++winner) {
    SCOPED_TRACE(std::string("won by the ") + names[winner]);
    // Both ways round: the command line turns the timestamps off over every "yes" below it,
    // each other source turns them on over every "no" below it.
    const bool timestamps = winner != kCommandLine;
    std::string options, environment;
    // A file left from the round before could outrank this round's winner: when the system's file
    // is to win, the user's file of the previous round would still be there.
    fs::remove_all(xdg);
    fs::remove(dir.Path() / "etc" / "ordevan" / "ordevan.conf");
    for (int level = winner; level < levels; ++level) {
      const Values v = valuesAt(level, level == winner, level == winner ? timestamps : !timestamps);
      switch (level) {
        case kCommandLine:
          options = "--ports " + Quoted(v.ports) + " --data-dir " + Quoted(v.dataDir) +
                    " --record " + Quoted(v.record) + " --log-file " + Quoted(v.logFile) +
                    (v.timestamps ? " --log-timestamps" : " --no-log-timestamps") +
                    " --station " + Quoted(v.station) + " --operator " + Quoted(v.operatorName);
          break;
        case kEnvironment:
          environment = "ORDEVAN_PORTS=" + Quoted(v.ports) + " ORDEVAN_DATA_DIR=" + Quoted(v.dataDir) +
                        " ORDEVAN_RECORD=" + Quoted(v.record) + " ORDEVAN_LOG_FILE=" + Quoted(v.logFile) +
                        " ORDEVAN_LOG_TIMESTAMPS=" + (v.timestamps ? "yes" : "no") +
                        " ORDEVAN_STATION=" + Quoted(v.station) +
                        " ORDEVAN_OPERATOR=" + Quoted(v.operatorName) + " ";
          break;
        case kUser: Write(xdg / "ordevan" / "ordevan.conf", fileText(v)); break;
        case kSystem: Write(dir.Path() / "etc" / "ordevan" / "ordevan.conf", fileText(v)); break;
      }
    }
    // The assignments stand in front of unshare and reach the program through the environment
    // inherited by it and by the shell inside. The steps go as far as download so that the run
    // uses the port, the data folder, the record file and the log.
    const Result r = Shell(unsetAll + "XDG_CONFIG_HOME=" + Quoted(xdg.string()) + " " + environment +
                               systemPrefix + std::string(ORDEVAN_CLI) + " " + options + " connect device S3F94C8 open " +
                               Quoted(DemoHex()) + " download disconnect",
                           dir);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;  // the winner's ports hold the unit
    const Values won = valuesAt(winner, true, timestamps);
    EXPECT_TRUE(fs::exists(fs::path(won.dataDir) / "corvexa.bin"));
    const std::string records = ReadAll(won.record);
    EXPECT_NE(records.find("\"station\":\"" + won.station + "\""), std::string::npos) << records;
    EXPECT_NE(records.find("\"operator\":\"" + won.operatorName + "\""), std::string::npos) << records;
    const std::string log = ReadAll(won.logFile);
    EXPECT_NE(log.find(" * Ordevan is connected *\r\n"), std::string::npos) << log;
    // A stamped log begins with the year, "20..", and an unstamped one does not. An empty log
    // counts as unstamped, which fails in the rounds that expect the stamps.
    EXPECT_EQ(log.size() > 4 && log.compare(0, 2, "20") == 0, timestamps) << log.substr(0, 40);
    // A losing source must leave no trace: if the program had opened its log or made its data
    // folder before settling the order, the path would be there.
    for (int level = winner + 1; level < levels; ++level) {
      const Values lost = valuesAt(level, false, false);
      EXPECT_FALSE(fs::exists(lost.dataDir)) << names[level];
      EXPECT_FALSE(fs::exists(lost.record)) << names[level];
      EXPECT_FALSE(fs::exists(lost.logFile)) << names[level];
    }
    fs::remove_all(won.dataDir);
    fs::remove(won.record);
    fs::remove(won.logFile);
  }

  // maintenance: "never" keeps a unit with other firmware untouched (exit 5), where "auto" from
  // any level below would upgrade it (exit 4).
  for (int winner = 0; winner < levels; ++winner) {
    SCOPED_TRACE(std::string("maintenance won by the ") + names[winner]);
    std::string options, environment;
    // The system's file needs no removal: where that level is in use, the inner loop writes it
    // again in each round.
    fs::remove_all(xdg);
    for (int level = winner; level < levels; ++level) {
      // If a lower level won by mistake, its "auto" would give exit code 4 instead of the 5
      // expected below.
      const std::string policy = level == winner ? "never" : "auto";
      switch (level) {
        case kCommandLine: options = "--maintenance " + policy; break;
        case kEnvironment: environment = "ORDEVAN_MAINTENANCE=" + policy + " "; break;
        case kUser: Write(xdg / "ordevan" / "ordevan.conf", "maintenance = " + policy + "\n"); break;
        case kSystem: Write(dir.Path() / "etc" / "ordevan" / "ordevan.conf", "maintenance = " + policy + "\n"); break;
      }
    }
    const Result r = Shell(unsetAll + "XDG_CONFIG_HOME=" + Quoted(xdg.string()) + " " + environment +
                               systemPrefix + Cli(dir, options + " --simulate --simulate-firmware 0121", "connect"),
                           dir);
    EXPECT_EQ(r.exitCode, 5) << r.err << r.out;
  }
  // require-sealed-jobs, which no command-line option turns off, both ways round: "yes" refuses
  // the command line's steps (a dry run, which opens no port, is refused alike), "no" from
  // above lets them run, except over the system's "yes", which holds.
  for (int winner = kEnvironment; winner < levels; ++winner) {
    for (const bool required : {true, false}) {
      SCOPED_TRACE(std::string("require-sealed-jobs = ") + (required ? "yes" : "no") +
                   " won by the " + names[winner]);
      std::string environment;
      fs::remove_all(xdg);
      for (int level = winner; level < levels; ++level) {
        // The winner gets the value under test and the levels below it get the opposite. Required:
        // "yes" over "no"; not required: "no" over "yes".
        const std::string value = (level == winner) == required ? "yes" : "no";
        switch (level) {
          case kEnvironment: environment = "ORDEVAN_REQUIRE_SEALED_JOBS=" + value + " "; break;
          case kUser: Write(xdg / "ordevan" / "ordevan.conf", "require-sealed-jobs = " + value + "\n"); break;
          case kSystem: Write(dir.Path() / "etc" / "ordevan" / "ordevan.conf", "require-sealed-jobs = " + value + "\n"); break;
        }
      }
      const Result r = Shell("unset ORDEVAN_REQUIRE_SEALED_JOBS; XDG_CONFIG_HOME=" + Quoted(xdg.string()) +
                                 " " + environment + systemPrefix + Cli(dir, "--dry-run", "connect"),
                             dir);
      // With required = false the winner says "no" and the levels below say "yes". A "yes" in the
      // user's file is overruled, but one in the system's file holds, so the run is still refused
      // if the system level is in use and is not itself the winner. For winner = kSystem its own
      // "no" lets the step run.
      const bool refused = required || (winner < kSystem && levels == 4);
      EXPECT_EQ(r.exitCode, refused ? 2 : 0) << r.err << r.out;
      // Exit code 2 also stands for other usage errors, so the message has to appear in just the
      // refused runs.
      EXPECT_EQ(r.err.find("require-sealed-jobs is set") != std::string::npos, refused) << r.err;
    }
  }
  fs::remove(dir.Path() / "etc" / "ordevan" / "ordevan.conf");
}

TEST(Workstation, ABadConfigurationIsAUsageErrorNamingFileLineAndKeyAndSendsNothing) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // The bad key is on the third line of the file; the first is a comment. The 3 expected in the
  // message therefore shows that comment lines are counted.
  const std::string config =
      Write(dir.Path() / "line.conf", "# line 3\nports = " + unit.Port() + "\nmaintenance = sometimes\n");
  const Result r = Shell(Cli(dir, "--config " + Quoted(config), "connect info"), dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "ordevan-cli: " + config +
                       ":3: key \"maintenance\": \"sometimes\" is not auto, ask or never\n");
  // What the unit received is read after Settle has succeeded; looked at too early, a missing
  // GETINFO would prove nothing.
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Received().find("GETINFO"), std::string::npos) << unit.Received();

  // A directory where the file should be, and --config with --no-config.
  const Result directory = Shell(Cli(dir, "--config " + Quoted(dir.Path().string()), "info"), dir);
  EXPECT_EQ(directory.exitCode, 2);
  EXPECT_NE(directory.err.find(" is a directory, not a file"), std::string::npos) << directory.err;
  EXPECT_EQ(Shell(Cli(dir, "--config " + Quoted(config) + " --no-config", "info"), dir).exitCode, 2);
  EXPECT_EQ(Shell(Cli(dir, "--maintenance later", "info"), dir).exitCode, 2);
}

// The byte-order mark is a string literal of its own in the job's text: a hex escape takes as many
// hex digits as follow, so "\xBF" joined to "connect" would swallow the c.
TEST(Workstation, AJobFindsItsDataFileFromItsOwnFolderWhereverItRuns) {
  testing::TempDir dir;
  const fs::path jobs = dir.Path() / "jobs";
  fs::create_directories(jobs / "images");
  fs::copy_file(DemoHex(), jobs / "images" / "demo.hex");
  // A missing final newline, CR LF line ends and a byte-order mark are all plain text.
  const std::string job = Write(jobs / "line3.job",
                                "\xEF\xBB\xBF" "connect\r\ndevice S3F94C8\r\nopen images/demo.hex\r\n"
                                "download\r\nbuffer-checksum");
  // This folder holds no image, so the job's images/demo.hex can be found only by starting from
  // the job's own folder.
  fs::create_directories(dir.Path() / "elsewhere");
  const Result r = Shell("cd " + Quoted((dir.Path() / "elsewhere").string()) + " && " +
                             Cli(dir, "--simulate --job " + Quoted(job), ""),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("checksum: FE00\n"), std::string::npos) << r.out;

  // The shipped example, from outside the source tree.
  const Result demo = Shell("cd / && " + Cli(dir, "--simulate --job " +
                                                      Quoted(std::string(ORDEVAN_SOURCE_DIR) +
                                                             "/examples/demo.job"),
                                             ""),
                            dir);
  EXPECT_EQ(demo.exitCode, 0) << demo.err;
  // A file named on the command line is still the working directory's.
  const Result given = Shell("cd " + Quoted(jobs.string()) + " && " +
                                 Cli(dir, "--simulate", "connect device S3F94C8 open images/demo.hex"),
                             dir);
  EXPECT_EQ(given.exitCode, 0) << given.err;
}

// However a job's lines end and however many steps a line holds, its files are the job
// folder's: the working directory holds an image of the same name that is not the approved one.
TEST(Workstation, EveryStepOfAJobLineAndEveryLineEndFindsFilesFromTheJobsFolder) {
  testing::TempDir dir;
  const fs::path jobs = dir.Path() / "jobs";
  fs::create_directories(jobs / "images");
  fs::copy_file(DemoHex(), jobs / "images" / "app.hex");
  const fs::path elsewhere = dir.Path() / "elsewhere";
  // A valid Intel HEX file, so opening it by mistake would succeed. Its record holds 4 bytes at
  // address 0, and the closing F2 makes the bytes add up to zero: 04 + 01 + 02 + 03 + 04 = 0E, and
  // 0E + F2 = 100. The mistake would show in the range, which is expected to be 00000000 to
  // 000003FF, and in the checksum.
  Write(elsewhere / "images" / "app.hex", ":0400000001020304F2\n:00000001FF\n");
  // The dry run prints the resolved path, so this absolute name shows which of the two images was
  // taken.
  const std::string approved = (jobs / "images" / "app.hex").string();
  struct Case {
    const char* name;
    std::string job;
    std::string openStep;  // as the dry run names it
  };
  const Case cases[] = {
      {"two steps on a line", "connect open images/app.hex\ndevice S3F94C8\nexpect-checksum FE00\n"
                              "download\n", "step 2: open " + approved},
      {"bare CR line ends", "connect\rdevice S3F94C8\ropen images/app.hex\rexpect-checksum FE00\r"
                            "download\r", "step 3: open " + approved},
      {"CR, LF and CR LF mixed", "# line 3\r\nconnect\rdevice S3F94C8\nopen images/app.hex\r\n"
                                 "expect-checksum FE00\rdownload", "step 3: open " + approved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = Write(jobs / "line3.job", c.job);
    const std::string inElsewhere = "cd " + Quoted(elsewhere.string()) + " && ";
    const Result dry = Shell(inElsewhere + Cli(dir, "--simulate --dry-run --job " + Quoted(job), ""), dir);
    EXPECT_EQ(dry.exitCode, 0) << dry.err << dry.out;
    EXPECT_NE(dry.out.find(c.openStep + ": range: 00000000 000003FF, file checksum: FE00\n"),
              std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("dry run: the job holds (5 steps)"), std::string::npos) << dry.out;
    // The real run, on the simulated unit, has expect-checksum FE00 as its guard: with another
    // image the job would stop there.
    const Result run = Shell(inElsewhere + Cli(dir, "--simulate --job " + Quoted(job), ""), dir);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
  }
  // A bare CR ends a line for the messages too.
  const std::string bad = Write(jobs / "bad.job", "connect\rdevice S3F94C8\rprgoram\r");
  const Result r = Shell(Cli(dir, "--dry-run --job " + Quoted(bad), ""), dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("bad.job, line 3: unknown step \"prgoram\""), std::string::npos) << r.err;
}

TEST(Workstation, ADryRunOpensNoPortAndSaysWhatWouldBeSent) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  fs::copy_file(DemoHex(), dir.Path() / "demo.hex");
  // The order of the steps matters: the checksum over the whole file is FE00, and it is FF00 only
  // after the range is cut to 0-1FF. The small letters of ff00 must match as well.
  const std::string job =
      Write(dir.Path() / "line.job",
            "connect\ndevice S3F94C8\nopen demo.hex\nrange 0 1FF\nexpect-checksum ff00\n"
            "option blank-check on\ndownload\nprogram\n");
  // The data folder is given by hand, not through Cli, so that the test knows where to look for
  // files the dry run must not make.
  const fs::path data = dir.Path() / "data";
  fs::create_directories(data);
  const Result r = Shell(std::string(ORDEVAN_CLI) + " --data-dir " + Quoted(data.string()) +
                             " --ports " + Quoted(unit.Port()) + " --dry-run --job " + Quoted(job),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so a new or changed line in the dry run has to be changed here
  // too. The one block follows from the range: 000 to 1FF is 200 hex, 512 bytes, and a block is
  // 512.
  EXPECT_EQ(r.out,
            "dry run: no port is opened and nothing is sent\n"
            "step 1: connect: would scan " + unit.Port() + "\n"
            "step 2: device S3F94C8\n"
            "step 3: open " + (dir.Path() / "demo.hex").string() +
                ": range: 00000000 000003FF, file checksum: FE00\n"
            "step 4: range 0 1FF\n"
            "step 5: expect-checksum ff00\n"
            "step 6: option blank-check on\n"
            "step 7: download: would send the image over 00000000-000001FF (file checksum FF00) "
            "in 1 blocks of 512 bytes, then the settings: device S3F94C8, VDD 5.0 V, VPP 11.0 V, "
            "options chip-erase, verify, blank-check, range 00000000-000001FF, checksum FF00\n"
            "step 8: program: would run on the unit\n"
            "dry run: the job holds (8 steps)\n");
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Received(), "packet SOCKET CNT\n") << "the unit heard only the test's own packet";
  // The real program directory keeps what it had: nothing was opened or selected in it.
  EXPECT_FALSE(fs::exists(data / "corvexa.bin"));
  EXPECT_FALSE(fs::exists(data / "ListDevCombo.cvx"));
}

TEST(Workstation, ADryRunRefusesAJobThatWouldNotHold) {
  testing::TempDir dir;
  fs::copy_file(DemoHex(), dir.Path() / "demo.hex");
  // The record announces 10 hex, 16 data bytes, but the line ends after three.
  Write(dir.Path() / "bad.hex", ":10000000FFFFFF\n");
  struct Case {
    const char* name;
    std::string job;
    std::string err;
  };
  // The texts are parts of the expected message: those ending in "open " stop before the path,
  // which differs from run to run. The range that is too long is reported at step 4, the download,
  // and not at step 3, where it is set. The binary job gives its length, 10, because the zero
  // bytes would otherwise end the string early, and "\x7F" stands apart because the E after it is
  // a hex digit.
  const Case cases[] = {
      {"checksum", "device S3F94C8\nopen demo.hex\nexpect-checksum 1234\ndownload\n",
       "step 3: expect-checksum 1234: the file checksum is FE00, the job expects 1234"},
      {"missing file", "open missing.hex\n", "step 1: open "},
      {"not a data file", "device S3F94C8\nopen bad.hex\ndownload\n", "step 2: open "},
      {"no device", "open demo.hex\ndownload", "step 2: download: no device is selected"},
      {"range past the device",
       "device S3F94C8\nopen demo.hex\nrange 0 FFFFFF\ndownload\n",
       "step 4: download: the range ends at 00FFFFFF, past the device's memory"},
      {"option not offered", "device S3F94C8\noption jtag-protect on\n",
       "step 2: option jtag-protect on: the option jtag-protect is not offered"},
      {"binary job", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), "line 1: unknown step"},
  };
  for (const Case& c : cases) {
    const std::string job = Write(dir.Path() / "case.job", c.job);
    const Result r = Shell(Cli(dir, "--dry-run --job " + Quoted(job), ""), dir);
    // A job that is not text must end in an orderly refusal: a crash would leave a signal here.
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
  }
}

TEST(Workstation, TheBashCompletionLoadsAndCompletesStepsAndTheirArguments) {
  testing::TempDir dir;
  const std::string script = (dir.Path() / "ordevan-cli.bash").string();
  const Result made = Shell(std::string(ORDEVAN_CLI) + " --completion bash", dir);
  ASSERT_EQ(made.exitCode, 0);
  Write(script, made.out);
  struct Case {
    std::string words;  // COMP_WORDS, the last being the word completed
    std::string expected;
  };
  // The words are pasted into a bash array, so the escaped "" is a last word that is still empty,
  // as after a blank. In the dump case the two arguments, buffer and 100, are already there, so
  // the next word is completed as the start of a new step.
  const Case cases[] = {
      {"ordevan-cli conn", "connect"},
      {"ordevan-cli --simulate connect dev", "device device-checksum"},
      {"ordevan-cli connect vdd \"\"", "3.3 5.0"},
      {"ordevan-cli option verify o", "on off"},
      {"ordevan-cli option ver", "verify"},
      {"ordevan-cli device S3F94C", "S3F94C4 S3F94C8"},
      {"ordevan-cli --maintenance n", "never"},
      {"ordevan-cli --dry", "--dry-run"},
      {"ordevan-cli dump buffer 100 era", "erase"},
  };
  for (const Case& c : cases) {
    // Stands in for bash's own call on Tab: it fills COMP_WORDS, points COMP_CWORD at the last
    // word and calls the function. For "ordevan-cli conn" there are 2 words and the index is 1.
    // complete -p prints the registration first, and the replies follow on one line in brackets,
    // joined by blanks.
    const std::string probe = "source " + Quoted(script) +
                              " && complete -p ordevan-cli && COMP_WORDS=(" + c.words +
                              ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _ordevan_cli && "
                              "echo \"[${COMPREPLY[*]}]\"";
    const Result r = Shell("bash --norc -c " + Quoted(probe), dir);
    EXPECT_EQ(r.exitCode, 0) << c.words << ": " << r.err;
    EXPECT_EQ(r.out, "complete -F _ordevan_cli ordevan-cli\n[" + c.expected + "]\n") << c.words;
  }
  // A shell that is not supported is a usage error.
  EXPECT_EQ(Shell(std::string(ORDEVAN_CLI) + " --completion fish", dir).exitCode, 2);
}

TEST(Workstation, TheZshCompletionLoads) {
  if (access("/usr/bin/zsh", X_OK) != 0) GTEST_SKIP() << "no zsh here";
  testing::TempDir dir;
  // With -f zsh reads no start-up files of the user, so the completion system is not running yet.
  // That _comps, its table from command to completion function, has an entry afterwards shows that
  // the script started it itself.
  const Result r = Shell("zsh -f -c " + Quoted("source <(" + std::string(ORDEVAN_CLI) +
                                               " --completion zsh) && print -r -- "
                                               "\"${_comps[ordevan-cli]}\""),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The entry is zsh's wrapper for bash completions: the function _ordevan_cli does the work in
  // both shells.
  EXPECT_EQ(r.out, "_bash_complete -o filenames -F _ordevan_cli\n") << r.err;

  // As the package installs it: compinit finds it in a folder of $fpath.
  const Result made = Shell(std::string(ORDEVAN_CLI) + " --completion zsh", dir);
  ASSERT_EQ(made.exitCode, 0);
  fs::create_directory(dir.Path() / "functions");
  Write(dir.Path() / "functions" / "_ordevan-cli", made.out);
  // -u accepts the folder without asking about its owner or permissions, a question that would
  // hold up the test, and -d keeps the cache file in the test's directory instead of the home
  // folder. The same script text is now entered under its file name, _ordevan-cli, rather than
  // through the bash wrapper.
  const Result found = Shell(
      "zsh -f -c " + Quoted("fpath=(" + (dir.Path() / "functions").string() +
                            " $fpath) && autoload -U compinit && compinit -u -d " +
                            (dir.Path() / "zcompdump").string() +
                            " && print -r -- \"${_comps[ordevan-cli]}\""),
      dir);
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(found.out, "_ordevan-cli\n") << found.err;
}

// In a real bash on a terminal, as an operator presses Tab.
TEST(Workstation, BashCompletesAFolderWithItsSlashAndANameWithABlank) {
  testing::TempDir dir;
  const Result made = Shell(std::string(ORDEVAN_CLI) + " --completion bash", dir);
  ASSERT_EQ(made.exitCode, 0);
  Write(dir.Path() / "ordevan-cli.bash", made.out);
  // The folder and the file each have a blank in the name, which the completion has to escape for
  // the shell to read the name as one word.
  fs::create_directory(dir.Path() / "data dir");
  Write(dir.Path() / "my image.hex", "");
  // The settings make the output predictable: no start-up files, no readline settings of the user,
  // a fixed prompt to wait for and a terminal type without cursor movements.
  TerminalProcess bash("env -C " + Quoted(dir.Path().string()) +
                       " TERM=dumb INPUTRC=/dev/null PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(bash.Started());
  // Typed ahead of its first prompt, keys may be lost while readline starts.
  ASSERT_TRUE(bash.WaitForOutput("$ "));
  bash.Type("source ordevan-cli.bash\r");
  // The wait includes the echoed command, so the first prompt cannot be taken for the one that
  // follows the sourcing.
  ASSERT_TRUE(bash.WaitForOutput("source ordevan-cli.bash\r\n$ "));
  bash.Type("ordevan-cli open my\t");
  // The blank after the file name is part of the expectation: a finished name is closed with one.
  // The folder below ends in its slash instead, so that the path can be typed on.
  EXPECT_TRUE(bash.WaitForOutput("ordevan-cli open my\\ image.hex ")) << bash.Output();
  bash.Type("\x15ordevan-cli --data-dir dat\t");  // Ctrl-U first: a fresh line
  EXPECT_TRUE(bash.WaitForOutput("ordevan-cli --data-dir data\\ dir/")) << bash.Output();
}

// logrotate moves the file away and sends SIGHUP: the lines after it go to a new file.
TEST(Workstation, TheLogFileIsOpenedAnewOnSighup) {
  testing::TempDir dir;
  const fs::path log = dir.Path() / "console.log";
  const fs::path rotated = dir.Path() / "console.log.1";
  // The password prompt holds the run still while the file is moved.
  TerminalProcess terminal(Cli(dir, "--simulate --log-timestamps --log-file " + Quoted(log.string()),
                               "connect clear-count disconnect"));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput("Password: "));
  // Renaming does not disturb a file that is open: until it opens the path again, the program goes
  // on writing to the moved file.
  fs::rename(log, rotated);
  // The signal goes out before the password, while the run is still waiting at the prompt. The
  // line about disconnecting is written after that, so it belongs in the new file and must be
  // missing from the old one.
  terminal.Signal(SIGHUP);
  terminal.Type("SIMTEST\r");
  const Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string before = ReadAll(rotated), after = ReadAll(log);
  EXPECT_NE(before.find(" * Ordevan is connected *\r\n"), std::string::npos) << before;
  EXPECT_EQ(before.find("disconnected"), std::string::npos) << before;
  EXPECT_NE(after.find(" * Ordevan is disconnected *\r\n"), std::string::npos) << after;
  // Every line of both starts with its time: "2024-05-06T14:03:27.118+02:00".
  for (const std::string& file : {before, after}) {
    // Goes from line end to line end; text left over without CR LF at the end fails. The stamp has
    // 29 characters: 10 for the date, the T at index 10, 8 for the time, the point at index 19, 3
    // for the milliseconds and 6 for the offset.
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t end = file.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << file;
      ASSERT_GE(end, at + 29) << file.substr(at);
      EXPECT_EQ(file[at + 10], 'T') << file.substr(at, end - at);
      EXPECT_EQ(file[at + 19], '.') << file.substr(at, end - at);
      at = end + 2;
    }
  }
}

TEST(Workstation, SighupWithoutALogFileLeavesTheRunGoing) {
  testing::TempDir dir;
  TerminalProcess terminal(Cli(dir, "--simulate", "connect clear-count disconnect"));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput("Password: "));
  // Unhandled, SIGHUP ends a process. The run has to survive it though there is no log file to
  // open again, and the prompt must still take the password afterwards.
  terminal.Signal(SIGHUP);
  terminal.Type("SIMTEST\r");
  const Result r = terminal.Wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(" * Ordevan is disconnected *"), std::string::npos) << r.out;
}

TEST(Workstation, HelpTellsPortsFilesExitCodesPasswordsAndConfiguration) {
  testing::TempDir dir;
  const Result r = Shell(std::string(ORDEVAN_CLI) + " --help", dir);
  EXPECT_EQ(r.exitCode, 0);
  // Samples from the sections of the help, not its whole text, so other wording can change freely.
  // The blanks inside a sample count: a change of the columns there fails the test.
  for (const char* part :
       {"/dev/ttyACM0 to /dev/ttyACM9, then /dev/ttyUSB0 to /dev/ttyUSB9", "UnitBuffers.json",
        "  4    connect found other firmware", "Password file:\n", "Configuration file:\n",
        "  maintenance (ORDEVAN_MAINTENANCE)", "dump buffer|device ADDRESS  show"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace ordevan::clitest
