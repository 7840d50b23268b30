// What production stations ask beyond the window: cycle records, socket yield, pinned jobs and
// recovery after a dropped cable, through the real headless program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ordevan {
namespace {

struct Result {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Result Shell(const std::string& command, const testing::TempDir& dir) {
  const auto out = dir.Path() / "stdout";
  const auto err = dir.Path() / "stderr";
  const int status = std::system((command + " </dev/null >" + Quoted(out.string()) + " 2>" +
                                  Quoted(err.string()))
                                     .c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

class UnitProcess {
 public:
  UnitProcess(const testing::TempDir& dir, const std::vector<std::string>& args) {
    link_ = (dir.Path() / "unit").string();
    std::string cmd = std::string(ORDEVAN_UNITSIM) + " --link " + Quoted(link_);
    for (const auto& a : args) cmd += " " + Quoted(a);
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", ("exec " + cmd + " >/dev/null 2>&1").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && access(link_.c_str(), F_OK) != 0; ++i) usleep(10000);
  }
  ~UnitProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Port() const { return link_; }

 private:
  pid_t pid_ = -1;
  std::string link_;
};

std::string Cli(const testing::TempDir& dir, const std::string& options, const std::string& steps) {
  return std::string(ORDEVAN_CLI) + " --data-dir " + Quoted(dir.Path().string()) + " " + options +
         " " + steps;
}

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

std::vector<nlohmann::json> Records(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(Records, OneWholeLinePerOperationWithEveryField) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--fault", "VERIFY:mask=0x21"});
  const auto file = dir.Path() / "cycles.jsonl";
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(file.string()),
                             "connect device S3F94C8 open " + Quoted(kDemoHex) +
                                 " download program verify"),
                         dir);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const auto records = Records(file);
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
  EXPECT_FALSE(records[0].contains("sockets"));
  EXPECT_EQ(records[1]["operation"], "program");
  EXPECT_EQ(records[1]["success_count"], 8);  // the counters the unit reported after it
  const auto& verify = records[2];
  EXPECT_EQ(verify["outcome"], "socket-failed");
  const std::vector<std::string> sockets = verify["sockets"];
  EXPECT_EQ(sockets, (std::vector<std::string>{"Fail", "Success", "Success", "Success", "Success",
                                                "Fail", "Success", "Success"}));
}

TEST(Records, AnUnwritableRecordFileIsReportedOnceAndProductionGoesOn) {
  testing::TempDir dir;
  const std::string file = (dir.Path() / "no-such-dir" / "cycles.jsonl").string();
  const Result r = Shell(Cli(dir, "--simulate --record " + Quoted(file),
                             "connect erase blank-check"),
                         dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string warning = "[warning] The cycle record file " + file + " cannot be written";
  const auto first = r.err.find(warning);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos);
  EXPECT_NE(r.out.find(" [  Blank Check  ] "), std::string::npos);
}

// Program records of one device and image, with `weak` failing every fifth cycle.
std::string RecordSet(int cycles, int weak) {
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
  std::ofstream(weak) << RecordSet(60, 3) << "{\"half a rec\n" << "not json at all\n";
  std::ofstream(healthy) << RecordSet(60, 0);

  Result r = Shell(Cli(dir, "--json", "stats " + Quoted(weak.string())), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["records"], 60);
  EXPECT_EQ(report["skipped_lines"], 2);
  ASSERT_EQ(report["groups"].size(), 1u);
  const auto& sockets = report["groups"][0]["sockets"];
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(sockets[std::size_t(n)]["cycles"], 60);
    EXPECT_EQ(sockets[std::size_t(n)]["flagged"], n == 2) << n;
  }
  EXPECT_EQ(sockets[2]["fails"], 12);

  r = Shell(Cli(dir, "", "stats " + Quoted(weak.string())), dir);
  EXPECT_NE(r.out.find("check the socket and its contacts"), std::string::npos) << r.out;
  r = Shell(Cli(dir, "", "stats " + Quoted(healthy.string())), dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("check the socket"), std::string::npos) << r.out;
}

TEST(PinnedJobs, AnotherImageIsRefusedBeforeDownload) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"-v"});
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()),
                             "connect device S3F94C8 open " + Quoted(kDemoHex) +
                                 " expect-checksum 1234 download"),
                         dir);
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
  EXPECT_EQ(r.out.find("[  PROGRAM  ]"), std::string::npos);
}

TEST(PinnedJobs, AMalformedExpectationIsAUsageError) {
  testing::TempDir dir;
  const Result r = Shell(Cli(dir, "--simulate", "connect expect-checksum FE0"), dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("the checksum must be 4 hexadecimal digits"), std::string::npos);
  EXPECT_TRUE(r.out.empty());
}

struct RecoveryCase {
  const char* name;
  std::vector<std::string> unitArgs;
  const char* options;
  const char* device;
  int exitCode;
  std::vector<std::string> expectOperations;  // in the records, in order
  const char* expectLine;
};

TEST(Recovery, AfterADroppedCable) {
  const RecoveryCase cases[] = {
      {"buffer intact: Program repeated once",
       {"--replug", "--fault", "PROGRAM:hangup"}, "--reconnect", "S3F94C8", 0,
       {"download", "program", "program", "verify"}, "reconnect: its buffer holds the same range and checksum"},
      {"buffer lost: downloaded again first",
       {"--replug", "--replug-loses-buffer", "--fault", "PROGRAM:hangup"}, "--reconnect", "S3F94C8", 0,
       {"download", "program", "download", "program", "verify"}, "reconnect: its buffer changed"},
      {"without --reconnect the job fails",
       {"--replug", "--fault", "PROGRAM:hangup"}, "", "S3F94C8", 1, {"download", "program"}, nullptr},
      {"an OTP part is never programmed twice",
       {"--replug", "--fault", "PROGRAM:hangup"}, "--reconnect", "S3P9228", 1, {"download", "program"},
       "one-time-programmable"},
  };
  for (const RecoveryCase& c : cases) {
    testing::TempDir dir;
    UnitProcess unit(dir, c.unitArgs);
    const auto file = dir.Path() / "cycles.jsonl";
    const Result r = Shell(Cli(dir, std::string(c.options) + " --ports " + Quoted(unit.Port()) +
                                        " --record " + Quoted(file.string()),
                               std::string("connect device ") + c.device + " open " +
                                   Quoted(kDemoHex) + " download program verify"),
                           dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    std::vector<std::string> operations;
    for (const auto& rec : Records(file)) operations.push_back(rec["operation"]);
    EXPECT_EQ(operations, c.expectOperations) << c.name;
    if (c.expectLine) EXPECT_NE((r.out + r.err).find(c.expectLine), std::string::npos) << c.name << r.out;
  }
}

}  // namespace
}  // namespace ordevan
