// What production stations ask beyond the window: cycle records, socket yield, pinned jobs and
// recovery after a dropped cable, through the real headless program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CliSupport.h"

namespace ordevan::clitest {
namespace {

// The result is cut at 63 characters plus the terminator, and `format` must consume exactly one
// unsigned argument. ExpectUnit passes " expect-checksum %04X", so a sum of 0x1A2 becomes "
// expect-checksum 01A2": the padding matters, because the program takes a checksum of fewer than
// four digits as a usage error.
std::string FormatHex(const char* format, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Reads a record file strictly: parse throws on a line that is not whole JSON, a blank one
// included, so a torn record fails the calling test instead of being passed over. The newline that
// ends the last record adds no extra entry.
std::vector<nlohmann::json> Records(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

// The fault mask 0x21 has bits 0 and 5 set, which are sockets 1 and 6 counted from one. They
// appear as "fail" at indexes 0 and 5 of the verify record, and they turn the exit code of the run
// into 3.
TEST(Records, OneWholeLinePerOperationWithEveryField) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--fault", "VERIFY:mask=0x21"});
  const auto file = dir.Path() / "cycles.jsonl";
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(file.string()),
                             "connect device S3F94C8 open " + Quoted(DemoHex()) +
                                 " download program verify"),
                         dir);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const auto records = Records(file);
  // A verify that fails in some sockets is recorded like the steps that succeeded, hence three
  // records in spite of the exit code. The assertion is fatal because the code below indexes up to
  // records[2].
  ASSERT_EQ(records.size(), 3u);
  const char* fields[] = {"time", "host", "port", "firmware", "device", "vdd", "vpp", "option_bits",
                          "data_file", "file_checksum", "data_start", "data_end", "operation",
                          "outcome", "success_count", "fail_count", "duration_ms"};
  for (const auto& rec : records) {
    for (const char* f : fields) EXPECT_TRUE(rec.contains(f)) << f << " in " << rec.dump();
    EXPECT_EQ(rec["device"], "S3F94C8");
    EXPECT_EQ(rec["data_file"], "demo.hex");
    EXPECT_EQ(rec["file_checksum"], "FE00");
    EXPECT_EQ(rec["port"], unit.Port());
    EXPECT_EQ(rec["firmware"], "1.22");
    EXPECT_EQ(std::string(rec["time"]).back(), 'Z');
  }
  EXPECT_EQ(records[0]["operation"], "download");
  // A download has no result per socket, so the key is absent rather than an empty list; a reader
  // has to test for it before using it.
  EXPECT_FALSE(records[0].contains("sockets"));
  EXPECT_EQ(records[1]["operation"], "program");
  EXPECT_EQ(records[1]["success_count"], 8);  // the counters the unit reported after it
  const auto& verify = records[2];
  EXPECT_EQ(verify["outcome"], "socket-failed");
  // The conversion from JSON throws unless the value is an array of strings, so the type of the
  // list is checked here along with its content.
  const std::vector<std::string> sockets = verify["sockets"];
  EXPECT_EQ(sockets, (std::vector<std::string>{"fail", "pass", "pass", "pass", "pass", "fail",
                                                "pass", "pass"}));
}

// Beside the file's range and checksum every operation record holds the unit's own, as GETINFO
// last reported them, and says where the two differ: a Program on a unit that was never sent
// the file does not pass for the file's.
TEST(Records, EachOperationHoldsTheUnitsRangeAndChecksumAndWhetherTheyAreTheFiles) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const auto file = dir.Path() / "cycles.jsonl";
  // The order of steps builds the four rows below: Program before any download, the download,
  // Program again on the same image, then a narrower file range that is not downloaded before
  // Verify.
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(file.string()),
                             "connect device S3F94C8 open " + Quoted(DemoHex()) +
                                 " program download program range 0 1FF verify"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto records = Records(file);
  ASSERT_EQ(records.size(), 4u);
  struct Expected {
    const char* operation;
    const char* unitEnd;
    const char* unitChecksum;
    const char* fileEnd;
    bool mismatch;
  };
  // In the last row the unit still reports 0-3FF with FE00 from its download, while the file's
  // range now ends at 1FF, so the two differ. The file_checksum field stays FE00 even there,
  // although the sum over 0-1FF is FF00: it does not follow the range, and data_end is what shows
  // the change.
  const Expected expected[] = {
      {"program", "00000000", "0000", "000003FF", true},  // the unit holds nothing yet
      {"download", "000003FF", "FE00", "000003FF", false},
      {"program", "000003FF", "FE00", "000003FF", false},
      {"verify", "000003FF", "FE00", "000001FF", true},  // the file's range is another now
  };
  // The index into `expected` stays in bounds because the record count was asserted to be four
  // above.
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& rec = records[i];
    EXPECT_EQ(rec["operation"], expected[i].operation);
    EXPECT_EQ(rec["data_file"], "demo.hex");
    EXPECT_EQ(rec["file_checksum"], "FE00");
    EXPECT_EQ(rec["data_end"], expected[i].fileEnd);
    EXPECT_EQ(rec["unit_data_start"], "00000000");
    EXPECT_EQ(rec["unit_data_end"], expected[i].unitEnd);
    EXPECT_EQ(rec["unit_checksum"], expected[i].unitChecksum);
    EXPECT_EQ(rec["image_mismatch"], expected[i].mismatch) << rec.dump();
  }
}

TEST(Records, AnUnwritableRecordFileIsAUsageErrorAndNothingIsSent) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // Two paths that cannot be opened for writing even by root: one whose parent directory does not
  // exist, and one that is itself a directory. File permissions would not do, since root passes
  // them.
  for (const std::string& file : {(dir.Path() / "no-such-dir" / "cycles.jsonl").string(),
                                  dir.Path().string()}) {
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(file),
                               "connect erase"),
                           dir);
    EXPECT_EQ(r.exitCode, 2) << file << r.err;
    EXPECT_NE(r.err.find("cannot write the cycle record file " + file), std::string::npos) << r.err;
    // Empty output shows that the run ended before connect printed anything; the record file is
    // tried first.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // One unit serves both runs, so a count of zero covers the two of them. GETINFO is what a
  // connect sends first to find a unit, so its absence means that the port was not even scanned.
  unit.Stop();
  EXPECT_EQ(unit.Packets("GETINFO"), 0) << unit.Received();
}

// Runs the headless program with the size of the files it writes capped, as a full disk
// would cut them: a write past the cap comes back short, then fails with EFBIG.
Result RunWithFileSizeLimit(const std::string& command, const testing::TempDir& dir,
                            rlim_t limit) {
  // Output goes to files instead of pipes, so nothing has to be drained while the program runs.
  // The cap applies to these two files as well, so `limit` must leave room for what the program
  // prints.
  const auto out = dir.Path() / "stdout";
  const auto err = dir.Path() / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With the null device as input, a prompt meets end of file at once and cannot hang the test.
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a short write instead of a kill
    // Soft and hard limit are set together, so an unprivileged program cannot raise the cap again.
    // Limits survive exec, which is why setting them in the child is enough and the test process
    // keeps its own.
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    // The inner exec replaces the shell with the program, so the status collected below is the
    // program's own and not one translated by a shell.
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
    // Reached only if the shell could not be started. _exit leaves out the exit handlers and the
    // buffered output copied from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  int status = 0;
  // The files are read after the child has ended, so what they hold is complete.
  waitpid(pid, &status, 0);
  Result r;
  Decode(status, r);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

TEST(Records, AFullDiskLeavesNoPartOfARecordAndTheNextOneStaysReadable) {
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  // Enough earlier records that the cap lies far above everything else the run writes.
  std::string earlier;
  // The padding alone makes 200 lines longer than 40,000 bytes. The cap is set 100 bytes past that
  // total, so the first new record is cut while the run's output files remain far below the limit.
  for (int c = 0; c < 200; ++c) {
    earlier += nlohmann::json{{"operation", "program"}, {"outcome", "ok"}, {"device", "S3F94C8"},
                              {"file_checksum", "FE00"},
                              {"sockets", std::vector<std::string>(8, "Success")},
                              {"padding", std::string(200, 'x')}}
                   .dump() +
               "\n";
  }
  // The temporary stream closes at the end of the statement, so the earlier records are in the
  // file before the program opens it.
  std::ofstream(file) << earlier;
  const std::string options = "--simulate --record " + Quoted(file.string());

  // Room for a part of the first record only.
  Result r = RunWithFileSizeLimit(Cli(dir, options, "connect blank-check erase"), dir,
                                  earlier.size() + 100);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("blank-check failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the cycle record could not be written to " + file.string()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("[  Chip Erase  ]"), std::string::npos);  // the run ended there
  // The file must be byte for byte what it was: the part of the record that did fit has been taken
  // back. Left in place, it would have no newline and the next record would be glued to it.
  // EXPECT_TRUE with the two sizes keeps a failure from printing the whole file twice.
  const std::string after = ReadAll(file);
  EXPECT_TRUE(after == earlier) << after.size() << " bytes, before " << earlier.size();

  // The disk has room again: the next record is a line of its own.
  r = Shell(Cli(dir, options, "connect blank-check"), dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = Shell(Cli(dir, "--json", "stats " + Quoted(file.string())), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  // The file now has 201 lines, yet the report counts 200 records and skips none: the blank-check
  // line is readable but does not count towards the yield.
  EXPECT_EQ(report["records"], 200);
  EXPECT_EQ(report["skipped_lines"], 0);
  const auto records = Records(file);
  ASSERT_EQ(records.size(), 201u);
  EXPECT_EQ(records.back()["operation"], "blank-check");
}

// Program records of one device and image, with `weak` failing every fifth cycle.
std::string RecordSet(int cycles, int weak) {
  // `weak` is a socket number from 1 to 8, or 0 for a set without failures. Cycles 0, 5, 10 and so
  // on fail, so 60 cycles give 12 failures. The test `weak > 0` also keeps `weak - 1` from being
  // used as an index when no socket is weak.
  std::string out;
  for (int c = 0; c < cycles; ++c) {
    nlohmann::json rec{{"operation", "program"}, {"device", "S3F94C8"}, {"file_checksum", "FE00"}};
    std::vector<std::string> sockets(8, "Success");
    const bool fails = weak > 0 && c % 5 == 0;
    if (fails) sockets[std::size_t(weak - 1)] = "Fail";
    rec["sockets"] = sockets;
    rec["outcome"] = fails ? "socket-failed" : "ok";
    out += rec.dump() + "\n";
  }
  return out;
}

TEST(Stats, AWeakSocketIsFlaggedAndAHealthySetIsNot) {
  testing::TempDir dir;
  const auto weak = dir.Path() / "weak.jsonl";
  const auto healthy = dir.Path() / "healthy.jsonl";
  // Two lines that are not JSON follow the 60 good records, one of them cut off in the middle of a
  // string. They must show up as skipped_lines 2 without changing the count of records.
  std::ofstream(weak) << RecordSet(60, 3) << "{\"half a rec\n" << "not json at all\n";
  std::ofstream(healthy) << RecordSet(60, 0);

  Result r = Shell(Cli(dir, "--json", "stats " + Quoted(weak.string())), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["records"], 60);
  EXPECT_EQ(report["skipped_lines"], 2);
  ASSERT_EQ(report["groups"].size(), 1u);
  const auto& sockets = report["groups"][0]["sockets"];
  // Indexes are from zero here, so n == 2 is the socket 3 that RecordSet was told to weaken. The
  // seven others ran the same 60 cycles and must stay unflagged.
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(sockets[std::size_t(n)]["cycles"], 60);
    EXPECT_EQ(sockets[std::size_t(n)]["flagged"], n == 2) << n;
  }
  EXPECT_EQ(sockets[2]["fails"], 12);

  // Without --json the same finding is a sentence for the operator. The healthy set must not
  // produce it, or the hint would mean nothing.
  r = Shell(Cli(dir, "", "stats " + Quoted(weak.string())), dir);
  EXPECT_NE(r.out.find("check the socket and its contacts"), std::string::npos) << r.out;
  r = Shell(Cli(dir, "", "stats " + Quoted(healthy.string())), dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("check the socket"), std::string::npos) << r.out;
}

TEST(Stats, DamagedLinesAreSkippedAndCountedAndTheLinesAfterThemStillCount) {
  nlohmann::json good{{"operation", "program"}, {"outcome", "ok"}, {"device", "S3F94C8"},
                      {"file_checksum", "FE00"}, {"sockets", std::vector<std::string>(8, "Success")}};
  // Copies the good record and replaces a single field, so that each line made this way has one
  // thing wrong with it and a failure points at that field.
  auto with = [&](const char* field, const nlohmann::json& value) {
    nlohmann::json r = good;
    r[field] = value;
    return r.dump();
  };
  // The lines fail in different ways: JSON with a field of the wrong type, a line that stops after
  // 40 characters, and an object that is valid JSON but empty and 71,682 bytes long. The long one
  // must count as one skipped line, not as several pieces.
  const std::string damaged[] = {
      with("device", 5),
      with("file_checksum", nlohmann::json::array()),
      with("sockets", {"Success", "Success", "Success", "Success", "Success", "Success", 1, "Fail"}),
      with("operation", nullptr),
      good.dump().substr(0, 40),  // cut short by a full disk
      "{" + std::string(70 * 1024, ' ') + "}",
  };
  testing::TempDir dir;
  const auto file = dir.Path() / "cycles.jsonl";
  {
    std::ofstream out(file);
    // A good record follows each damaged one, so a reader that lost its place would also lose a
    // good record, and the counts below would show it.
    for (const std::string& line : damaged) out << line << "\n" << good.dump() << "\n";
    // An interrupted record has no device or sockets. It goes into a total of its own, so the 13
    // lines of the file split into 6 records, 6 skipped and 1 interrupted.
    nlohmann::json interrupted{{"operation", "program"}, {"outcome", "interrupted"}};
    out << interrupted.dump() << "\n";
  }
  const Result r = Shell(Cli(dir, "--json", "stats " + Quoted(file.string())), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["records"], std::size(damaged));
  EXPECT_EQ(report["skipped_lines"], std::size(damaged));
  EXPECT_EQ(report["interrupted"], 1);
  EXPECT_EQ(report["groups"][0]["sockets"][0]["cycles"], std::size(damaged));
}

TEST(PinnedJobs, AnotherImageIsRefusedBeforeDownload) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()),
                             "connect device S3F94C8 open " + Quoted(DemoHex()) +
                                 " expect-checksum 1234 download"),
                         dir);
  // A pinned job that does not match ends with exit code 1, as a failed step. Code 2 is kept for a
  // command line that is itself wrong, as in AMalformedExpectationIsAUsageError.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the file checksum is FE00, the job expects 1234"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Download.."), std::string::npos);
}

TEST(PinnedJobs, AUnitChangedInStandAloneModeIsRefused) {
  testing::TempDir dir;
  UnitProcess unit(dir, {});
  // The simulated unit holds 12.5 V; the job's own settings say 11.0 V.
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()),
                             "connect expect-unit vpp 11.0 program"),
                         dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("VPP: the unit holds 12.5, the job sets 11.0"), std::string::npos) << r.err;
  // The message alone would not prove the refusal came in time; the missing heading shows that the
  // program step did not start.
  EXPECT_EQ(r.out.find("[  PROGRAM  ]"), std::string::npos);
}

struct ApprovalCase {
  const char* name;
  const char* steps;  // after connect, device and open of the demo image (FE00; FF00 over 0-1FF)
  int exitCode;
  int downloads;  // DOWNLOAD packets the unit received
  // Text that standard error must contain; null where the job is expected to succeed and no
  // message is looked for.
  const char* message;
};

TEST(PinnedJobs, TheChecksumIsTheOneOverTheRangeTheDownloadSends) {
  // The check belongs to the download, not to the place where expect-checksum stands. In the first
  // row FE00 is approved, but the range then narrows the sum to FF00 and nothing is sent. In the
  // last row the first download matches and goes out; the second, over 0-1FF, is refused, which
  // gives exit code 1 with one DOWNLOAD.
  const ApprovalCase cases[] = {
      {"a range set after the approval is what counts", "expect-checksum FE00 range 0 1FF download",
       1, 0, "the file checksum is FF00, the job expects FE00"},
      {"approved for the range that follows", "expect-checksum FF00 range 0 1FF download", 0, 1,
       nullptr},
      {"approved after the range", "range 0 1FF expect-checksum FF00 download", 0, 1, nullptr},
      {"download checks again", "expect-checksum FE00 download range 0 1FF download", 1, 1,
       "the file checksum over 00000000-000001FF, the range to download, is FF00, the job "
       "expects FE00"},
  };
  for (const ApprovalCase& c : cases) {
    testing::TempDir dir;
    // A fresh unit for each case starts its packet count at zero.
    UnitProcess unit(dir, {});
    const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()),
                               "connect device S3F94C8 open " + Quoted(DemoHex()) + " " + c.steps),
                           dir);
    unit.Stop();
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    EXPECT_EQ(unit.Packets("DOWNLOAD"), c.downloads) << c.name;
    if (c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
}

TEST(PinnedJobs, AMalformedExpectationIsAUsageError) {
  testing::TempDir dir;
  const Result r = Shell(Cli(dir, "--simulate", "connect expect-checksum FE0"), dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("the checksum must be 4 hexadecimal digits"), std::string::npos);
  // The bad checksum comes after connect on the command line, yet nothing is printed: the steps
  // are checked as a whole before the first one runs.
  EXPECT_TRUE(r.out.empty());
}

// A 4096-byte binary image whose bytes follow `seed`.
std::string WriteImage(const testing::TempDir& dir, const char* name, unsigned seed,
                       unsigned& sumOfFirst2k) {
  // The sum covers bytes 0 to 7FF, the range the tests select, and keeps 16 bits as the program's
  // checksum does. The term `i >> 6` is needed: without it an odd seed runs through the 256 byte
  // values eight times in 2048 bytes, and seeds 7 and 13 would both sum to 0x3FC00, so FC00. With
  // it, seed 7 gives 448 + 1 = 449 at i = 64, stored as C1.
  std::string bytes(4096, '\0');
  sumOfFirst2k = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = char(uint8_t(i * seed + (i >> 6)));
    // The cast back to uint8_t matters where char is signed: a byte such as C1 would otherwise be
    // added as a negative number.
    if (i < 0x800) sumOfFirst2k += uint8_t(bytes[i]);
  }
  sumOfFirst2k &= 0xFFFF;
  const auto path = dir.Path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Runs the headless program and kills it once the unit's log shows `frame`.
void KillWhenUnitSees(const std::string& command, const UnitProcess& unit, const std::string& frame) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The shell must be replaced by the program, or the SIGKILL below would end the shell and
    // leave the program running on the port.
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1 </dev/null").c_str(),
          nullptr);
    _exit(127);
  }
  // Looks every 10 ms for at most 3000 rounds, about 30 seconds. The process is killed even if the
  // frame did not appear, and the caller is not told which it was.
  for (int i = 0; i < 3000 && unit.Received().find(frame) == std::string::npos; ++i) usleep(10000);
  // SIGKILL cannot be caught, so the program has no chance to tidy up: whatever it remembers about
  // the unit is what it had stored before this moment.
  kill(pid, SIGKILL);
  // Waiting for the end makes sure the port and the program directory are free again before the
  // caller starts the next run on them.
  waitpid(pid, nullptr, 0);
}

// "Here" is the program directory that the final run also uses, "elsewhere" a second one. A cut
// comes from the unit hanging up; the kill ends the program while the unit is taking the data.
enum class Second { kNone, kCutHere, kCutElsewhere, kKilledHere };

struct ExpectUnitCase {
  const char* name;
  Second second;            // what happens after the complete download of image A
  bool firstFromElsewhere;  // image A was downloaded from another program directory
  int exitCode;
  const char* message;
};

// The unit keeps the settings of the last complete download whatever its buffer holds; only
// its own buffer checksum, compared with the one remembered after that download, tells.
TEST(PinnedJobs, ExpectUnitTrustsTheBufferChecksumRememberedAfterACompleteDownload) {
  // The second row is refused although the buffer does hold image A: this directory has no
  // checksum to compare with. In the last row the directory does remember A, and the unit still
  // has A's settings, but the buffer now starts with B's blocks, so the checksums differ.
  const ExpectUnitCase cases[] = {
      {"the buffer holds the download", Second::kNone, false, 0, nullptr},
      {"nothing downloaded from this directory", Second::kNone, true, 1,
       "nothing is remembered of a complete download to the unit on"},
      {"a download cut short from this directory", Second::kCutHere, false, 1,
       "a download is needed"},
      {"killed while the unit took a download", Second::kKilledHere, false, 1,
       "nothing is remembered of a complete download"},
      {"a download cut short from another directory", Second::kCutElsewhere, false, 1,
       "its buffer does not hold that download"},
  };
  for (const ExpectUnitCase& c : cases) {
    testing::TempDir dir, other;
    // Image A spans four blocks, image B eight: the unit hangs up at B's fifth, with A's
    // settings and B's first four blocks.
    UnitProcess unit(dir, {"--replug", "--fault", "DOWNLOAD:hangup-block=5"});
    unsigned sumA = 0, sumB = 0;
    const std::string a = WriteImage(dir, "a.bin", 7, sumA);
    const std::string b = WriteImage(dir, "b.bin", 13, sumB);
    // Equal sums would make the mixed buffer look like image A, and the last case would then test
    // nothing.
    ASSERT_NE(sumA, sumB);  // so the buffer's sum tells them apart
    const std::string ports = "--ports " + Quoted(unit.Port());
    // Range 0-7FF is 2048 bytes, four blocks of 512, so loading A does not reach the fault at
    // block 5. B is sent whole, 4096 bytes in eight blocks, and does.
    const std::string loadA = "connect device S3F94C8 open " + Quoted(a) + " range 0 7FF";
    Result r = Shell(Cli(c.firstFromElsewhere ? other : dir, ports, loadA + " download"), dir);
    ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
    const std::string loadB = "connect device S3F94C8 open " + Quoted(b) + " download";
    if (c.second == Second::kCutHere || c.second == Second::kCutElsewhere) {
      r = Shell(Cli(c.second == Second::kCutHere ? dir : other, ports, loadB), dir);
      ASSERT_EQ(r.exitCode, 1) << c.name;
    } else if (c.second == Second::kKilledHere) {
      // The awaited frame is the same fifth block at which the unit hangs up, so the download has
      // begun and cannot have completed when the program dies.
      KillWhenUnitSees(Cli(dir, ports, loadB), unit, "block DOWNLOAD #5");
    }
    // The final run uses `dir` in each case. expect-checksum pins the file and passes, since sumA
    // is the sum over this very range; what remains to decide the outcome is expect-unit.
    r = Shell(Cli(dir, ports,
                  loadA + FormatHex(" expect-checksum %04X", sumA) + " expect-unit program"),
              dir);
    unit.Stop();
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    // A refusal must come before PROGRAM is sent, so the packet count follows from the exit code.
    EXPECT_EQ(unit.Packets("PROGRAM"), c.exitCode == 0 ? 1 : 0) << c.name;
    if (c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
}

struct RecoveryCase {
  const char* name;
  std::vector<std::string> unitArgs;
  const char* options;
  const char* steps;  // after connect
  int exitCode;
  std::vector<std::string> expectOperations;  // in the records, in order
  const char* expectLine;
};

// Runs one case and checks what the cases have in common: exit code, the order of recorded
// operations and one expected line. `more` is called last, after the unit has stopped but while
// the directory still exists, so it may count packets and read the record file again.
void RunRecoveryCase(const RecoveryCase& c, const std::function<void(const testing::TempDir&,
                                                                       const UnitProcess&,
                                                                       const std::vector<nlohmann::json>&)>& more = {}) {
  testing::TempDir dir;
  UnitProcess unit(dir, c.unitArgs);
  const auto file = dir.Path() / "cycles.jsonl";
  const Result r = Shell(Cli(dir, std::string(c.options) + " --ports " + Quoted(unit.Port()) +
                                      " --record " + Quoted(file.string()),
                             std::string("connect ") + c.steps),
                         dir);
  unit.Stop();
  EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
  const auto records = Records(file);
  std::vector<std::string> operations;
  for (const auto& rec : records) operations.push_back(rec["operation"]);
  // The whole list is compared, so a repeated operation shows as a second entry and an unwanted
  // repeat fails the case.
  EXPECT_EQ(operations, c.expectOperations) << c.name;
  if (c.expectLine) {
    // Both streams are searched, because the expected line may be a notice on one or an error on
    // the other.
    EXPECT_NE((r.out + r.err).find(c.expectLine), std::string::npos) << c.name << "\n" << r.out << r.err;
  }
  if (more) more(dir, unit, records);
}

// The trailing space lets the tests append further steps directly.
const std::string kLoadDemo = "device S3F94C8 open " + Quoted(DemoHex()) + " ";

// The unit drops out while it programs the parts: they are written and counted already.
const std::vector<std::string> kProgramDrop = {"--replug", "--stage-gap", "200", "--fault",
                                               "PROGRAM:hangup-after=300"};

// Takes `args` by value, so the shared kProgramDrop list is not changed by the case that extends
// it.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(Recovery, AProgramTheUnitDroppedOutOfIsVerifiedNeverProgrammedAgain) {
  const std::string steps = kLoadDemo + "download program";
  // In the second row the new download is recorded ahead of the program record, because that
  // record is written once the recovery has settled its outcome.
  const RecoveryCase cases[] = {
      {"buffer intact", kProgramDrop, "--reconnect", steps.c_str(), 0, {"download", "program"},
       "reconnect: its buffer checksum is still FE00, as after the last download"},
      {"buffer lost across the replug: downloaded again first",
       With(kProgramDrop, {"--replug-loses-buffer"}), "--reconnect", steps.c_str(), 0,
       {"download", "download", "program"}, "after the last download it was FE00; downloading again"},
  };
  for (const RecoveryCase& c : cases) {
    RunRecoveryCase(c, [&](const testing::TempDir& dir, const UnitProcess& unit,
                           const std::vector<nlohmann::json>& records) {
      EXPECT_EQ(unit.Packets("PROGRAM"), 1) << c.name;
      // The recovery is one VERIFY packet in place of a second PROGRAM. It gets no record of its
      // own: the last record is still the program, marked with recovered_by.
      EXPECT_EQ(unit.Packets("VERIFY"), 1) << c.name;
      const auto& program = records.back();
      EXPECT_EQ(program["outcome"], "ok") << c.name;
      EXPECT_EQ(program["recovered_by"], "verify") << c.name;
      EXPECT_EQ(program["success_count"], 8) << c.name;  // the unit counted the parts once
      // One cycle per socket in the yield, not two.
      const Result stats = Shell(Cli(dir, "--json", "stats " + Quoted((dir.Path() / "cycles.jsonl").string())), dir);
      const auto report = nlohmann::json::parse(stats.out);
      EXPECT_EQ(report["records"], 1) << c.name;
      EXPECT_EQ(report["groups"][0]["sockets"][0]["cycles"], 1) << c.name;
    });
  }
}

// Three reasons why the parts cannot be checked afterwards: reconnecting was not asked for, read
// protection is selected, or the device is one-time-programmable. In none of them may the console
// send PROGRAM again or try a VERIFY.
TEST(Recovery, AProgramThatCannotBeVerifiedIsRecordedAsInterrupted) {
  const std::vector<std::string> drop = {"--replug", "--fault", "PROGRAM:hangup"};
  const std::string plain = kLoadDemo + "download program";
  const std::string locked = kLoadDemo + "option read-protect on download program";
  const std::string otp = "device S3P9228 open " + Quoted(DemoHex()) + " download program";
  const RecoveryCase cases[] = {
      {"without --reconnect", drop, "", plain.c_str(), 1, {"download", "program"},
       "check the parts in sockets 1 to 8 by hand"},
      {"read protection", drop, "--reconnect", locked.c_str(), 1, {"download", "program"},
       "read protection is selected"},
      {"one-time-programmable parts", drop, "--reconnect", otp.c_str(), 1, {"download", "program"},
       "the device is one-time-programmable"},
  };
  for (const RecoveryCase& c : cases) {
    RunRecoveryCase(c, [&](const testing::TempDir&, const UnitProcess& unit,
                           const std::vector<nlohmann::json>& records) {
      EXPECT_EQ(unit.Packets("PROGRAM"), 1) << c.name;
      EXPECT_EQ(unit.Packets("VERIFY"), 0) << c.name;
      // back() on an empty vector is undefined, so the check is fatal. Inside the lambda it ends
      // just this callback, and the loop goes on with the next case.
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back()["outcome"], "interrupted") << c.name;
      // The result of the parts is unknown, so the record leaves the sockets out instead of
      // claiming a pass or a failure.
      EXPECT_FALSE(records.back().contains("sockets")) << c.name;
    });
  }
}

TEST(Recovery, TheBufferItselfIsCheckedBeforeAnOperationIsRepeated) {
  const std::string program = kLoadDemo + "download program verify";
  const std::string download = kLoadDemo + "download program";
  // An interrupted verify keeps its own record, which is why the first row lists verify twice. In
  // the second row the unit's buffer sums to FC00 instead of FE00, so the image is sent again
  // between the two: download, program, verify, download, verify.
  const RecoveryCase cases[] = {
      {"buffer intact: verify repeated once", {"--replug", "--fault", "VERIFY:hangup"},
       "--reconnect", program.c_str(), 0, {"download", "program", "verify", "verify"},
       "reconnect: its buffer checksum is still FE00"},
      // The unit still reports the range and checksum of the download: only its buffer
      // checksum shows the buffer is gone.
      {"buffer erased, settings kept: downloaded again first",
       {"--replug", "--replug-erases-buffer", "--fault", "VERIFY:hangup"}, "--reconnect",
       program.c_str(), 0, {"download", "program", "verify", "download", "verify"},
       "its buffer checksum is FC00, after the last download it was FE00; downloading again"},
      {"a download cut short is sent again", {"--replug", "--fault", "DOWNLOAD:hangup-block=2"},
       "--reconnect", download.c_str(), 0, {"download", "download", "program"},
       "reconnect: repeating download once"},
      // Gone after the download, before PROGRAM was sent: found again and programmed once,
      // after a download, since nothing vouches for its buffer.
      {"gone between steps", {"--replug", "--fault", "BUFCHKSUM:hangup"}, "--reconnect",
       download.c_str(), 0, {"download", "download", "program"},
       "reconnect: the unit had disappeared before program"},
  };
  for (const RecoveryCase& c : cases) RunRecoveryCase(c);
}

// A unit found again holding other settings (a spare, or one reset to its own values) gets the
// ones it held before anything else is sent, and the record says so.
TEST(Recovery, AUnitFoundAgainWithOtherSettingsGetsItsOwnBackFirst) {
  // The job sets 11.0 V before its download, so the unit's 12.5 V after the replug is a real
  // difference. The closing info step leaves no record, and verify is therefore the last one.
  const std::string steps = kLoadDemo + "vpp 11.0 download program verify info";
  // Unplugged after Program's results, and back before Verify.
  const RecoveryCase c{"VPP and read protection reset across the replug",
                       {"--replug", "--replug-settings", "vpp=125,options=0x0B", "--fault",
                        "PROGRAM:hangup-after=150"},
                       "--reconnect", steps.c_str(), 0, {"download", "program", "verify"},
                       "reconnect: the unit came back holding other settings: VPP 12.5 V (capped "
                       "12.5 V), where it held 11.0 V (capped 11.0 V); option read-protect on, "
                       "where it was off; sending its settings again"};
  RunRecoveryCase(c, [&](const testing::TempDir&, const UnitProcess&,
                         const std::vector<nlohmann::json>& records) {
    const auto& repeated = records.back();
    EXPECT_EQ(repeated["outcome"], "ok");
    EXPECT_EQ(repeated["vpp"], "11.0");
    // The unit came back with options 0x0B, where the job had 03. The two differ in bit 3, which
    // the message reports as read-protect, so 03 in the record shows that the option was put back
    // before Verify.
    EXPECT_EQ(repeated["option_bits"], "03");
    // Two plain strings in braces make a JSON array here, not an object with one key, so this
    // compares with ["vpp","options"].
    EXPECT_EQ(repeated["settings_restored"], (nlohmann::json{"vpp", "options"}));
    // records[1] is the program, which had its results before the unit was unplugged. The mark
    // belongs to the operation that followed the restoring, not to earlier ones.
    EXPECT_FALSE(records[1].contains("settings_restored"));
  });
}

}  // namespace
}  // namespace ordevan::clitest
