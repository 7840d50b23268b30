// The command line as its users' habits expect it: usage errors short with a pointer to the
// help, "-" for standard input, --quiet and --verbose, the version on every program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

// Standard error is compared as a whole here, so one extra line or a changed word fails the case.
// No unit is given and none is simulated: the command line must be refused before one is needed.
TEST(Conventions, AUsageErrorIsOneLineAndWhereTheHelpIsNotTheWholeHelp) {
  struct Case {
    const char* name;
    std::string command;  // after the program
    std::string program;  // as the message names it
    std::string why;
  };
  const std::string cli = ORDEVAN_CLI, unitsim = ORDEVAN_UNITSIM;
  // The program in the message includes the command when the command's own parser refuses, so
  // keygen points to "ordevan-cli keygen --help". The numeric cases sit just outside their ranges:
  // 0 cycles is one below the minimum, and 0x10000 is 65536, one above the largest 16-bit number.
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
    // For the unknown step this gives "ordevan-cli: unknown step "frobnicate"", a line break, then
    // "see ordevan-cli --help" and a final line break.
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
  // One case is refused by the option parser and one by the front end. The parser's is the harder
  // one, since --json must take effect although parsing the same line fails.
  const Case cases[] = {
      {"the parser's", "--json --bogus info", "The following argument was not expected: --bogus"},
      {"the front end's", "--json connect frobnicate", "unknown step \"frobnicate\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // The case's options are passed where Cli expects the steps. That changes nothing on the
    // command line, because Cli just joins the two with a blank.
    const Result r = Shell(Cli(dir, "--no-config", c.options), dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "ordevan-cli: " + c.why + "\nsee ordevan-cli --help\n");
    // One line break means one object, so the parse below cannot meet a second one, which would
    // make it throw.
    ASSERT_EQ(Count(r.out, "\n"), 1u) << r.out;
    const auto object = nlohmann::json::parse(r.out);
    // Equality allows no further key, but it does not see the order of the keys.
    // EveryJsonObjectKindCarriesItsSchemaFirst checks that.
    EXPECT_EQ(object, nlohmann::json({{"schema", 1},
                                      {"error", "usage"},
                                      {"message", c.why},
                                      {"exit_code", 2}}));
  }
}

TEST(Conventions, EveryProgramTellsItsVersionWithVAndVersion) {
  for (const std::string& program : {std::string(ORDEVAN_CLI), std::string(ORDEVAN_UNITSIM)}) {
    for (const char* flag : {"-V", "--version"}) {
      SCOPED_TRACE(program + " " + flag);
      testing::TempDir dir;
      const Result r = Shell(program + " " + flag, dir);
      EXPECT_EQ(r.exitCode, 0);
      // The expected name is the last part of the executable's path, so it follows the file that
      // was built.
      const std::string name = std::filesystem::path(program).filename().string();
      EXPECT_EQ(r.out, name + " " + ORDEVAN_VERSION + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

// Every input that names a file takes "-" for standard input, and each gives what the file
// gives.
TEST(Conventions, ADashIsStandardInputForEachInput) {
  testing::TempDir dir;
  const std::string hex = ReadAll(DemoHex());
  const auto job = dir.Path() / "info.job";
  std::ofstream(job) << "connect\ninfo\n";
  const auto pw = dir.Path() / "pw";
  std::ofstream(pw) << "SIMTEST\n";
  const auto records = dir.Path() / "records.jsonl";
  {
    // Records to read back, one data file named by its path.
    UnitProcess unit(dir, {});
    // The program step is what gives stats and verify-records something to read. The unit lives in
    // this block alone and is stopped before the comparisons, which simulate their own where they
    // need one.
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " +
                                        Quoted(records.string()),
                               "connect device S3F94C8 open " + Quoted(DemoHex()) +
                                   " download program"),
                           dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const std::string recordText = ReadAll(records);
  struct Case {
    const char* name;
    std::string fromFile, fromInput;  // options and steps, the input named by path or by "-"
    std::string input;
  };
  const std::string data = "--simulate connect open ";
  // For each input, both commands differ just in the name or the dash, and the text sent in equals
  // the content of the named file. open-binary is given the hex file too: any bytes will do, as
  // long as both runs see the same ones.
  const Case cases[] = {
      {"--job", "--simulate --job " + Quoted(job.string()), "--simulate --job -",
       ReadAll(job)},
      {"open", data + Quoted(DemoHex()), data + "-", hex},
      {"open-binary", "--simulate connect open-binary " + Quoted(DemoHex()),
       "--simulate connect open-binary -", hex},
      {"--password-file", "--simulate --password-file " + Quoted(pw.string()) + " connect clear-count",
       "--simulate --password-file - connect clear-count", "SIMTEST\n"},
      {"stats", "stats " + Quoted(records.string()), "stats -", recordText},
      {"verify-records", "verify-records " + Quoted(records.string()), "verify-records -",
       recordText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This run gets an empty standard input, so its results can only come from the named file.
    const Result byName = Shell(Cli(dir, "--no-config", c.fromFile), dir);
    const Result byInput = Shell(Cli(dir, "--no-config", c.fromInput), dir, c.input);
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byInput.exitCode, 0) << byInput.err;
    // This command prints the name of the file it checked, so its two outputs differ by design and
    // are not compared. The checks look at the name instead.
    if (std::string(c.name) == "verify-records") {
      // The file is named as it was given.
      EXPECT_EQ(byInput.out.find(records.string()), std::string::npos) << byInput.out;
      EXPECT_NE(byInput.out.find("standard input"), std::string::npos) << byInput.out;
    } else {
      // The simulated unit's port differs between the runs.
      const auto withoutPort = [](const std::string& text) {
        // A simulated unit gets a new pseudo-terminal in each run: /dev/pts/4 and /dev/pts/7 both
        // become PORT and compare equal.
        return std::regex_replace(text, std::regex("/dev/pts/[0-9]+"), "PORT");
      };
      // The operator log names the file as it was opened.
      const auto results = [&](const std::string& text) {
        std::string kept;
        std::istringstream in(withoutPort(text));
        for (std::string l; std::getline(in, l);) {
          // Lines with a colon are kept as results, such as "checksum: FE00", while " * Ordevan is
          // connected *" is dropped. The "File Open" line has to go as well, because it names the
          // input, which is the very thing that differs.
          if (l.find(':') != std::string::npos && l.rfind("File Open", 0) != 0) kept += l + "\n";
        }
        return kept;
      };
      EXPECT_EQ(results(byInput.out), results(byName.out));
      // If the filter kept nothing, the comparison above would hold for two empty texts and prove
      // nothing.
      EXPECT_FALSE(results(byInput.out).empty());
    }
  }
}

// A data file from standard input is recorded as "stdin", with the digest of the bytes that
// came in; a job from there, with the digest of its text.
TEST(Conventions, RecordsNameADataFileAndAJobFromStandardInput) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const auto records = dir.Path() / "records.jsonl";
  const std::string hex = ReadAll(DemoHex());
  const Result r = Shell(Cli(dir, "--no-config --ports " + Quoted(unit.Port()) + " --record " +
                                      Quoted(records.string()),
                             "connect device S3F94C8 open - download"),
                         dir, hex);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole file is parsed as one JSON value, so this also requires that the run wrote exactly
  // one record; a second line would make the parse throw.
  const auto record = nlohmann::json::parse(ReadAll(records));
  EXPECT_EQ(record["data_file"], "stdin");
  EXPECT_EQ(record["file_checksum"], "FE00");
  EXPECT_EQ(record["data_format"], "intel-hex");

  // The station records the job's SHA-256; a job from standard input is digested as it came.
  const auto jobRecords = dir.Path() / "job.jsonl";
  const std::string jobText = "connect\ndevice S3F94C8\nopen " + DemoHex() + "\ndownload\n";
  const auto jobFile = dir.Path() / "same.job";
  std::ofstream(jobFile) << jobText;
  // Runs the program once with the given options and returns the job digest from its record. The
  // record file is removed first so that it holds this run's record alone, whether or not the
  // program appends.
  const auto jobSha = [&](const std::string& options, const std::string& input) {
    std::filesystem::remove(jobRecords);
    const Result run = Shell(Cli(dir, "--no-config --ports " + Quoted(unit.Port()) + " --record " +
                                          Quoted(jobRecords.string()) + " " + options,
                                 ""),
                             dir, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A record without the key gives an empty string here. The length check below then fails, and
    // two missing digests cannot pass as equal.
    return nlohmann::json::parse(ReadAll(jobRecords)).value("job_sha256", std::string());
  };
  const std::string fromFile = jobSha("--job " + Quoted(jobFile.string()), "");
  // A SHA-256 is 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(fromFile.size(), 64u);
  EXPECT_EQ(jobSha("--job -", jobText), fromFile);
}

TEST(Conventions, StandardInputIsReadOnceOrItIsAUsageError) {
  struct Case {
    const char* name;
    std::string options, steps, input;
    std::string why;
  };
  // The message names both readers in the order they are met. In the second case the clash shows
  // only after the job has been read, because its own text asks for standard input again. The last
  // case has a single reader but repeats its job, and a pipe cannot be read anew for each cycle.
  const Case cases[] = {
      {"job and passwords", "--job - --password-file -", "", "connect\n",
       "standard input can be read only once: --job - and --password-file - both read it"},
      {"job that opens it", "--job -", "", "connect\nopen -\n",
       "standard input can be read only once: --job - and open - both read it"},
      {"data file and the password steps", "", "connect open - clear-count", "",
       "standard input can be read only once: open - and the password steps (without "
       "--password-file) both read it"},
      {"two data files", "", "connect open - open-binary -", "",
       "standard input can be read only once: open - and open-binary - both read it"},
      {"record files", "", "stats - -", "",
       "standard input can be read only once: stats - and stats - both read it"},
      {"a station's data file", "--cycles 1", "station connect device S3F94C8 open - download",
       "", "a station or a line reads its data file by name, not from standard input (open -)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    UnitProcess unit(dir, {});
    const Result r = Shell(Cli(dir, "--no-config --ports " + Quoted(unit.Port()) + " " + c.options,
                               c.steps),
                           dir, c.input);
    // The unit writes its log in its own time, so a missing GETINFO could merely be late. Settle
    // sends a packet of its own and waits until that is logged; whatever the program sent is then
    // in the log before it. That packet is SOCKET CNT, so it does not disturb the count below.
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "ordevan-cli: " + c.why + "\nsee ordevan-cli --help\n");
    EXPECT_EQ(unit.Packets("GETINFO"), 0);
  }
}

// No seal covers what comes down a pipe: under require-sealed-jobs a job from standard input is
// refused as a plain job file is.
TEST(Conventions, AJobFromStandardInputIsRefusedWhereOnlySealedJobsRun) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // An assignment in front of a command sets the variable for that command alone, so the setting
  // reaches this program and not the test or its later runs.
  const Result r = Shell("ORDEVAN_REQUIRE_SEALED_JOBS=yes " +
                             Cli(dir, "--no-config --ports " + Quoted(unit.Port()) + " --job -", ""),
                         dir, "connect\n");
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--job -: a plain job, and require-sealed-jobs is set"), std::string::npos)
      << r.err;
  EXPECT_EQ(unit.Packets("GETINFO"), 0);
}

TEST(Conventions, QuietPrintsOnlyTheResultsAndWhatFailed) {
  testing::TempDir dir;
  const std::string steps = "connect info clear-count";
  // The normal run is the control: it shows that the texts are printed without -q, so their
  // absence from the quiet run means something. Both get the password on standard input, which
  // clear-count needs.
  const Result normal = Shell(Cli(dir, "--no-config --simulate", steps), dir, "SIMTEST\n");
  const Result quiet = Shell(Cli(dir, "--no-config --simulate -q", steps), dir, "SIMTEST\n");
  ASSERT_EQ(normal.exitCode, 0) << normal.err;
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // The operator log and the information box go; the results stay.
  EXPECT_NE(normal.out.find(" * Ordevan is connected *"), std::string::npos);
  EXPECT_EQ(quiet.out.find(" * Ordevan is connected *"), std::string::npos) << quiet.out;
  // info is a result the user asked for, so it must survive -q.
  EXPECT_NE(quiet.out.find("firmware: 1.22\n"), std::string::npos) << quiet.out;
  EXPECT_NE(normal.err.find("[information] Success : Counter Cleared!"), std::string::npos);
  EXPECT_EQ(quiet.err, "");
  // A failure is still told.
  const Result failed =
      Shell(Cli(dir, "--no-config --simulate --quiet", steps), dir, "WRONGPW\n");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("[error] Error : Password!"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("clear-count failed"), std::string::npos) << failed.err;

  // No password is supplied here. The two options exclude each other before a step runs, so
  // clear-count never comes to ask for one.
  const Result both = Shell(Cli(dir, "--no-config --simulate -q -v", steps), dir);
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.err, "ordevan-cli: --quiet excludes --verbose\nsee ordevan-cli --help\n");
}

TEST(Conventions, VerboseShowsEachExchangeInHexWithItsTimeAndNoPassword) {
  testing::TempDir dir;
  const Result r =
      Shell(Cli(dir, "--no-config --simulate -v", "connect clear-count"), dir, "SIMTEST\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The sent packet is checked in full: ten bytes are spelled out, GETINFO and three blanks, and
  // 54 more may have any value, which makes the 64 bytes announced. The time has one decimal and
  // varies, so the pattern leaves its digits open.
  const std::regex getinfo(
      "ordevan-cli: > GETINFO \\(64 bytes\\): 47 45 54 49 4E 46 4F 20 20 20( [0-9A-F]{2}){54}\n"
      "ordevan-cli: < 64 of 64 bytes after [0-9]+\\.[0-9] ms:( [0-9A-F]{2}){64}\n");
  EXPECT_TRUE(std::regex_search(r.err, getinfo)) << r.err;
  // The exchange with the password still appears by name and with its answer, so the trace stays
  // complete while the packet's bytes are left out.
  EXPECT_NE(r.err.find("ordevan-cli: > CLEARCOUNT (its bytes not shown: it carries a password)\n"
                       "ordevan-cli: < 1 of 1 bytes after "),
            std::string::npos)
      << r.err;
  // SIMTEST neither as text nor in hexadecimal.
  EXPECT_EQ(r.err.find("SIMTEST"), std::string::npos);
  EXPECT_EQ(r.err.find("53 49 4D 54 45 53 54"), std::string::npos);
  // The results on standard output are those of a run without it.
  EXPECT_EQ(r.out.find("> "), std::string::npos);
}

// The progress bar redraws itself with escape sequences: only on a terminal that takes them.
TEST(Conventions, NoEscapeSequencesForADumbTerminal) {
  // Returns all that the program wrote to a terminal of the given type. It needs a
  // TerminalProcess, because Shell sends the output to files. env is required: TerminalProcess
  // puts exec in front, and exec would take a bare TERM=dumb as the name of the program to run.
  const auto run = [](const std::string& term) {
    testing::TempDir dir;
    UnitProcess unit(dir, {});
    TerminalProcess p("env TERM=" + term + " " +
                      Cli(dir, "--no-config --ports " + Quoted(unit.Port()),
                          "connect device S3F94C8 open " + Quoted(DemoHex()) + " download"));
    EXPECT_TRUE(p.Started());
    // Wait joins the reading thread before it returns, so the output is complete. Both output
    // streams of the program are on the terminal and arrive mixed in r.out; r.err stays empty.
    const Result r = p.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("buffer checksum: FE00"), std::string::npos) << r.out;
    return r.out;
  };
  // ESC [ K clears to the end of the line. Finding it for xterm shows that the bar was drawn at
  // all; without that, the check for the dumb terminal could pass for the wrong reason.
  EXPECT_NE(run("xterm").find("\033[K"), std::string::npos);
  EXPECT_EQ(run("dumb").find('\033'), std::string::npos);
}

// Every object --json prints is on a line of its own and says its schema first: the steps'
// objects, progress, list, stats, the dry run's, a usage error and a station's events (a record
// sent as an event keeps the schema of the record lines).
TEST(Conventions, EveryJsonObjectKindCarriesItsSchemaFirst) {
  testing::TempDir dir;
  const auto records = dir.Path() / "records.jsonl";
  const auto job = dir.Path() / "cycle.job";
  std::ofstream(job) << "connect\ndevice S3F94C8\nopen " << DemoHex() << "\ndownload\nprogram\n";
  const std::string open = "connect device S3F94C8 open " + Quoted(DemoHex());
  struct Run {
    const char* kind;  // a key that only this kind of object has
    std::string options, steps;
    int exitCode;
  };
  // The order matters: the first run writes the record file that the stats run reads. The dry run
  // appears three times, for a plan that holds, for one refused with exit code 2 because its data
  // file cannot be read, and for list.
  const Run runs[] = {
      {"step", "--simulate --record " + Quoted(records.string()), open + " download program", 0},
      {"progress", "--simulate", open + " download", 0},
      {"units", "--simulate", "list", 0},
      {"groups", "", "stats " + Quoted(records.string()), 0},
      {"dry_run", "--dry-run", open + " download", 0},
      {"dry_run", "--dry-run", "connect open /nonexistent.hex", 2},
      {"dry_run", "--dry-run", "list", 0},
      {"error", "", "connect frobnicate", 2},
      {"state", "--simulate --cycles 1 --job " + Quoted(job.string()), "station", 0},
  };
  int records3 = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.kind) + ": " + run.options + " " + run.steps);
    const Result r = Shell(Cli(dir, "--no-config --json " + run.options, run.steps), dir);
    EXPECT_EQ(r.exitCode, run.exitCode) << r.err;
    std::istringstream lines(r.out);
    bool seen = false;
    for (std::string line; std::getline(lines, line);) {
      // ordered_json keeps the keys as they were printed. Plain nlohmann::json sorts them, so
      // "dry_run" would come before "schema" whatever the program wrote.
      const auto o = nlohmann::ordered_json::parse(line);
      ASSERT_TRUE(o.is_object()) << line;
      ASSERT_FALSE(o.empty());
      EXPECT_EQ(o.begin().key(), "schema") << line;
      // A record sent as an event has the number of the record format, 4, while the other objects
      // have 1. The first run also makes records, but they go to its file and not to standard
      // output, so they are not counted here.
      if (o.contains("record")) {
        EXPECT_EQ(o["schema"], 4) << line;
        ++records3;
      } else {
        EXPECT_EQ(o["schema"], 1) << line;
      }
      // Each run must show its own kind at least once. Otherwise a run that printed just other
      // objects, or none, would pass the loop unnoticed.
      seen = seen || o.contains(run.kind);
    }
    EXPECT_TRUE(seen) << r.out;
  }
  EXPECT_EQ(records3, 1);  // the station's cycle record
}

// --json --dry-run: the plan as objects, the refusal too.
TEST(Conventions, AJsonDryRunIsObjects) {
  testing::TempDir dir;
  // The port does not exist, yet the run must succeed: a dry run says what it would scan and needs
  // no unit.
  const Result holds = Shell(
      Cli(dir, "--no-config --json --dry-run --ports /dev/ordevan-none",
          "connect device S3F94C8 open " + Quoted(DemoHex()) + " expect-checksum FE00 download"),
      dir);
  ASSERT_EQ(holds.exitCode, 0) << holds.err;
  std::vector<nlohmann::json> objects;
  std::istringstream lines(holds.out);
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  // One start object, one for each of the five steps and one closing object make seven. The start
  // takes index 0, so objects[n] is step n, counted from 1.
  ASSERT_EQ(objects.size(), 7u) << holds.out;
  EXPECT_EQ(objects[0], nlohmann::json({{"schema", 1},
                                        {"dry_run", "start"},
                                        {"ports", {"/dev/ordevan-none"}},
                                        {"simulate", false}}));
  EXPECT_EQ(objects[1]["plan"], "would scan /dev/ordevan-none");
  EXPECT_EQ(objects[3], nlohmann::json({{"schema", 1},
                                        {"dry_run", "step"},
                                        {"index", 3},
                                        {"step", "open"},
                                        {"args", {DemoHex()}},
                                        {"plan", "range: 00000000 000003FF, file checksum: FE00"}}));
  EXPECT_EQ(objects[5]["step"], "download");
  // rfind with position 0 can match at the very start alone, so 0 means that the plan begins with
  // this text. The rest of the sentence is left open.
  EXPECT_EQ(objects[5]["plan"].get<std::string>().rfind("would send the image over", 0), 0u);
  EXPECT_EQ(objects[6], nlohmann::json({{"schema", 1}, {"dry_run", "holds"}, {"steps", 5}}));

  const Result refused = Shell(Cli(dir, "--no-config --json --dry-run",
                                   "connect device S3F94C8 open " + Quoted(DemoHex()) +
                                       " expect-checksum 1234"),
                               dir);
  EXPECT_EQ(refused.exitCode, 2);
  // Takes the last line. The search starts at size - 2 to pass over the final line break: in
  // "a\nb\n" it starts at 2, finds the break at 1 and returns "b\n". With a single line nothing is
  // found, and npos + 1 is 0, which gives the whole text.
  const std::string last = refused.out.substr(refused.out.rfind('\n', refused.out.size() - 2) + 1);
  const auto end = nlohmann::json::parse(last);
  EXPECT_EQ(end["dry_run"], "refused");
  EXPECT_NE(end["detail"].get<std::string>().find("step 4: expect-checksum 1234: the file checksum "
                                                  "is FE00, the job expects 1234"),
            std::string::npos)
      << end.dump();
  EXPECT_EQ(end["exit_code"], 2);
}

// stats reads a socket's result in the words of the record lines before schema 4 and in those
// of every object now alike.
TEST(Conventions, StatsReadsTheOldSocketWordsAndTheNewAlike) {
  testing::TempDir dir;
  // Writes four records with the given words for pass and fail and returns the path. Index 2 fails
  // in each of the four, index 5 in the first alone. Apart from the words both files are the same,
  // so a difference in the reports can only come from how the words are read.
  const auto write = [&](const char* name, const char* pass, const char* fail) {
    const auto file = dir.Path() / name;
    std::ofstream out(file);
    for (int i = 0; i < 4; ++i) {
      nlohmann::json line = {{"time", "2024-05-06T12:03:27Z"}, {"operation", "program"},
                             {"outcome", "socket-failed"}, {"station", "s"}};
      std::vector<std::string> sockets(8, pass);
      sockets[2] = fail;
      if (i == 0) sockets[5] = fail;
      line["sockets"] = sockets;
      out << line.dump() << "\n";
    }
    return file.string();
  };
  const std::string old = write("old.jsonl", "Success", "Fail");
  const std::string now = write("new.jsonl", "pass", "fail");
  const Result a = Shell(Cli(dir, "--no-config --json", "stats " + Quoted(old)), dir);
  const Result b = Shell(Cli(dir, "--no-config --json", "stats " + Quoted(now)), dir);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // Equal reports alone could mean that neither set of words was understood, so the counts below
  // are checked as well.
  EXPECT_EQ(a.out, b.out);
  const auto report = nlohmann::json::parse(b.out);
  // Index 2 failed in 4 of 4 records. Index 5 failed in one, which leaves 4 - 1 = 3 passes, so
  // both words are seen to be counted.
  EXPECT_EQ(report["groups"][0]["sockets"][2]["fails"], 4);
  EXPECT_EQ(report["groups"][0]["sockets"][5]["passes"], 3);
}

}  // namespace
}  // namespace ordevan::clitest
