// The record lines byte for byte, as the headless program writes them: the fields, their order
// and their forms are what stored files, the publisher and the plant's readers rely on. Only
// what differs from run to run (the time, the host, the port, the durations) is blanked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "CliSupport.h"
#include "records/FileDigest.h"

namespace ordevan::clitest {
namespace {

// Each blanked only in its form: a time without its milliseconds, an id of another version or
// a link that is no SHA-256 stays and shows.
std::string Blanked(std::string text) {
  // Compiled once and kept for later calls, since both tests come through here. Each pattern
  // carries the quoted key, so a similar value under another key, such as file_sha256, is left as
  // written and still compared.
  static const std::regex kTime(
      "\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z\"");
  // Takes whatever stands between the quotes, an empty value included, so neither this nor the
  // port pattern checks the form of the value.
  static const std::regex kHost("\"host\":\"[^\"]*\"");
  static const std::regex kPort("\"port\":\"[^\"]*\"");
  // Digits alone: a negative or quoted duration would stay in the text and fail the comparison.
  static const std::regex kDuration("\"duration_ms\":[0-9]+");
  // The 7 opening the third group is the UUID version, and 8, 9, a or b opening the fourth is its
  // variant. Upper-case digits do not match.
  static const std::regex kId(
      "\"record_id\":\"[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\"");
  // Three plain numbers and the closing quote, so a version with a suffix stays and fails the
  // comparison.
  static const std::regex kVersion("\"version\":\"[0-9]+\\.[0-9]+\\.[0-9]+\"");
  // The expected texts have P on their first lines too, so even a line with none before it must
  // carry 64 lower-case hex digits here.
  static const std::regex kPrev("\"prev_sha256\":\"[0-9a-f]{64}\"");
  // The job file holds the path of the demo image, so its digest can change with where the tests
  // run. The station test compares the real value separately.
  static const std::regex kJob("\"job_sha256\":\"[0-9a-f]{64}\"");
  // regex_replace changes every match, so a text of several lines is blanked in one pass. The keys
  // differ, so the order of these replacements does not matter.
  text = std::regex_replace(text, kId, "\"record_id\":\"R\"");
  text = std::regex_replace(text, kVersion, "\"version\":\"V\"");
  text = std::regex_replace(text, kPrev, "\"prev_sha256\":\"P\"");
  text = std::regex_replace(text, kJob, "\"job_sha256\":\"J\"");
  text = std::regex_replace(text, kTime, "\"time\":\"T\"");
  text = std::regex_replace(text, kHost, "\"host\":\"H\"");
  text = std::regex_replace(text, kPort, "\"port\":\"P\"");
  // Also reaches the durations nested in a cycle's steps. The 0 stays a bare number, as in the
  // expected lines.
  return std::regex_replace(text, kDuration, "\"duration_ms\":0");
}

// Runs the steps against a unit with these faults, recording to `file`.
void RunRecorded(const testing::TempDir& dir, const std::vector<std::string>& faults,
         const std::string& options, const std::string& steps, const std::string& file,
         int exitCode) {
  // Has to come first, since the command below names its port. Each call has a unit of its own,
  // with only the faults given. The caller must already have written the file `pw` in dir.
  UnitProcess unit(dir, faults);
  // `options` goes in as it is, so a value with a space must bring its own quotes, as 'bench 2'
  // does. The record path is quoted because the case names used in it contain spaces.
  const Result r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --record " + Quoted(file) +
                                      " --password-file " + Quoted((dir.Path() / "pw").string()) +
                                      " " + options,
                             steps),
                         dir);
  // Not an ASSERT, so the caller goes on to compare the record lines even when the exit code is
  // wrong.
  EXPECT_EQ(r.exitCode, exitCode) << steps << "\n" << r.err;
}

// One line each for download, program and erase; connect, device and open leave none. Mask 0x80 is
// bit 7, so the eighth socket fails the erase. The counts stay at the 8 and 0 that programming
// left, and download has no sockets field. The raw string ends in a line break because the last
// record must end in one too.
const char kSteps[] =
    R"({"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","operator":"ana","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"download","outcome":"ok","status":"ok","success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","operator":"ana","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"program","outcome":"ok","status":"ok","sockets":["pass","pass","pass","pass","pass","pass","pass","pass"],"success_count":8,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","operator":"ana","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"erase","outcome":"socket-failed","status":"sockets-failed","detail":"at least one socket failed","sockets":["pass","pass","pass","pass","pass","pass","pass","fail"],"success_count":8,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
)";

// Without --operator the field is left out, not written empty. An unexpected reply gives "failed"
// with all eight sockets failed, and exit code 1, unlike the "socket-failed" and 3 of a reply that
// names failing sockets. Nothing was programmed, so the counts stay 0.
const char kFailedVerify[] =
    R"({"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"download","outcome":"ok","status":"ok","success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"blank-check","outcome":"ok","status":"ok","sockets":["pass","pass","pass","pass","pass","pass","pass","pass"],"success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"verify","outcome":"failed","status":"bad-reply","detail":"not the expected reply","sockets":["fail","fail","fail","fail","fail","fail","fail","fail"],"success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
)";

// Access lines carry no device, image, counts or duration. key_lock appears only on the key-lock
// lines, with the state asked for.
const char kAccess[] =
    R"({"schema":4,"record":"access","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","operation":"key-lock","outcome":"ok","status":"ok","key_lock":"on","prev_sha256":"P"}
{"schema":4,"record":"access","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","operation":"key-lock","outcome":"ok","status":"ok","key_lock":"off","prev_sha256":"P"}
{"schema":4,"record":"access","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","operation":"clear-count","outcome":"ok","status":"ok","prev_sha256":"P"}
)";

// Counters that could not be read after programming are null, not 0, so they cannot pass for a
// real count. The image name comes from the S0 header. The sixteen data bytes 00 to 0F add up to
// 120, which is 0x78, hence checksum 0078 and end address 0F.
const char kUnreadCounters[] =
    R"({"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"ctl.s19","data_format":"s-record","image_name":"ctl-fw","file_checksum":"0078","data_start":"00000000","data_end":"0000000F","unit_data_start":"00000000","unit_data_end":"0000000F","unit_checksum":"0078","image_mismatch":false,"operation":"download","outcome":"ok","status":"ok","success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"bench 2","port":"P","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"ctl.s19","data_format":"s-record","image_name":"ctl-fw","file_checksum":"0078","data_start":"00000000","data_end":"0000000F","unit_data_start":"00000000","unit_data_end":"0000000F","unit_checksum":"0078","image_mismatch":false,"operation":"program","outcome":"ok","status":"ok","sockets":["pass","pass","pass","pass","pass","pass","pass","pass"],"success_count":null,"fail_count":null,"duration_ms":0,"prev_sha256":"P"}
)";

// Download comes before the first cycle and has no cycle number. Mask 0x20 fails socket 6 in
// program, and 0x05 fails sockets 1 and 3 in verify; the cycle line joins them, so 1, 3 and 6
// fail. The counters read 7 and 1, from programming alone. buffer-checksum and socket-counts
// appear only among the cycle's steps. file_sha256 is not blanked, so a changed demo image shows
// here.
const char kStation[] =
    R"({"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"line 3","operator":"bo","lot":"L-17","work_order":"WO-7","product":"ctl board","port":"P","job_sha256":"J","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"download","outcome":"ok","status":"ok","success_count":0,"fail_count":0,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"line 3","operator":"bo","lot":"L-17","work_order":"WO-7","product":"ctl board","cycle":1,"port":"P","job_sha256":"J","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"program","outcome":"socket-failed","status":"sockets-failed","detail":"at least one socket failed","sockets":["pass","pass","pass","pass","pass","fail","pass","pass"],"success_count":7,"fail_count":1,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"operation","record_id":"R","version":"V","time":"T","host":"H","station":"line 3","operator":"bo","lot":"L-17","work_order":"WO-7","product":"ctl board","cycle":1,"port":"P","job_sha256":"J","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"operation":"verify","outcome":"socket-failed","status":"sockets-failed","detail":"at least one socket failed","sockets":["fail","pass","fail","pass","pass","pass","pass","pass"],"success_count":7,"fail_count":1,"duration_ms":0,"prev_sha256":"P"}
{"schema":4,"record":"cycle","record_id":"R","version":"V","time":"T","host":"H","station":"line 3","operator":"bo","lot":"L-17","work_order":"WO-7","product":"ctl board","cycle":1,"port":"P","job_sha256":"J","firmware":"1.22","device":"S3F94C8","vdd":"5.0","vpp":"11.0","option_bits":"03","data_file":"demo.hex","data_format":"intel-hex","file_checksum":"FE00","file_sha256":"0065e4391f3a24cb2b77619a12a758272b08422def45314c5fc282e77f59cdcb","data_start":"00000000","data_end":"000003FF","unit_data_start":"00000000","unit_data_end":"000003FF","unit_checksum":"FE00","image_mismatch":false,"socket_ids":["SOCKET1","SOCKET2","SOCKET3","SOCKET4","SOCKET5","SOCKET6","SOCKET7","SOCKET8"],"counters_before":{"success":0,"fail":0},"counters_after":{"success":7,"fail":1},"steps":[{"step":"program","outcome":"socket-failed","status":"sockets-failed","detail":"at least one socket failed","sockets":["pass","pass","pass","pass","pass","fail","pass","pass"],"duration_ms":0},{"step":"verify","outcome":"socket-failed","status":"sockets-failed","detail":"at least one socket failed","sockets":["fail","pass","fail","pass","pass","pass","pass","pass"],"duration_ms":0},{"step":"buffer-checksum","outcome":"ok","checksum":"FE00","duration_ms":0},{"step":"socket-counts","outcome":"ok","readings":["1","1","1","1","1","0","1","1"],"duration_ms":0}],"outcome":"socket-failed","sockets":["fail","pass","fail","pass","pass","fail","pass","pass"],"duration_ms":0,"prev_sha256":"P"}
)";

TEST(RecordLines, EveryKindOfLineKeepsItsFieldsTheirOrderAndTheirForms) {
  testing::TempDir dir;
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // program reads it.
  std::ofstream(dir.Path() / "pw") << "SIMTEST\n";
  const std::string open = "device S3F94C8 open " + Quoted(DemoHex());
  const auto srec = dir.Path() / "ctl.s19";
  // The S0 data 63 74 6C 2D 66 77 spells ctl-fw. In S1, 0x13 counts 19 bytes: two of address,
  // sixteen of data and the checksum. That checksum is the complement of the low byte of the sum:
  // 0x13 + 0x78 = 0x8B, giving 0x74. Changed data needs a new one.
  std::ofstream(srec) << "S009000063746C2D6677A9\nS1130000000102030405060708090A0B0C0D0E0F74\n"
                         "S9030000FC\n";
  // `what` also becomes the record file's name, so it must be unique among the cases and hold no
  // slash.
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    std::string options, steps;
    int exitCode;
    const char* lines;
  } cases[] = {
      {"the steps, a socket failing", {"--fault", "ERASE:mask=0x80"},
       "--station 'bench 2' --operator ana", "connect " + open + " download program erase", 3,
       kSteps},
      {"a reply that is not RESULT", {"--fault", "VERIFY:status=0x41"}, "--station 'bench 2'",
       "connect " + open + " download blank-check verify", 1, kFailedVerify},
      {"the audit trail", {}, "--station 'bench 2'", "connect key-lock on key-lock off clear-count", 0, kAccess},
      {"S-records with their name, counters the unit did not report", {"--fault", "GETCOUNT:silent"},
       "--station 'bench 2'",
       "connect device S3F94C8 open " + Quoted(srec.string()) + " download program", 0,
       kUnreadCounters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = (dir.Path() / (std::string(c.what) + ".jsonl")).string();
    RunRecorded(dir, c.faults, c.options, c.steps, file, c.exitCode);
    // Compared as one string, so a missing, extra or reordered line fails as well.
    EXPECT_EQ(Blanked(ReadAll(file)), c.lines);
    // Blanking hides whether the links are right, so the untouched file is checked by the program
    // itself.
    const Result verified = Shell(std::string(ORDEVAN_CLI) + " verify-records " + Quoted(file), dir);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  }
}

TEST(RecordLines, AStationsCycleAndTheOperationsOfIt) {
  testing::TempDir dir;
  std::ofstream(dir.Path() / "pw") << "SIMTEST\n";
  // One step to a line. The image path is not quoted here, as no shell reads this file.
  std::ofstream(dir.Path() / "line3.job")
      << "connect\ndevice S3F94C8\nopen " << DemoHex()
      << "\ndownload\nprogram\nverify\nbuffer-checksum\nsocket-counts\ndisconnect\n";
  const std::string file = (dir.Path() / "cycles.jsonl").string();
  RunRecorded(dir, {"--fault", "PROGRAM:mask=0x20", "--fault", "VERIFY:mask=0x05"},
      "--station 'line 3' --operator bo --lot L-17 --work-order WO-7 --product 'ctl board' "
      "--cycles 1",
      "station --job " + Quoted((dir.Path() / "line3.job").string()), file, 3);
  EXPECT_EQ(Blanked(ReadAll(file)), kStation);
  const Result verified = Shell(std::string(ORDEVAN_CLI) + " verify-records " + Quoted(file), dir);
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // Four lines: download, program, verify and the cycle. This must run before the file is altered
  // below.
  EXPECT_NE(verified.out.find(file + ": 4 lines, whole; 4 of them linked, from the start of a chain"),
            std::string::npos)
      << verified.out;
  // One byte changed: the line after it no longer links to it, and that is said.
  std::string text = ReadAll(file);
  text[text.find("\"bo\"") + 1] = 'B';
  // Binary keeps the line breaks as they were read, so the one byte is the only difference.
  std::ofstream(file, std::ios::trunc | std::ios::binary) << text;
  const Result broken = Shell(std::string(ORDEVAN_CLI) + " verify-records " + Quoted(file), dir);
  EXPECT_EQ(broken.exitCode, 1) << broken.out << broken.err;
  EXPECT_NE(broken.out.find(file + ":2 (byte "), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("not the SHA-256 of the line before it"), std::string::npos) << broken.out;
  // The job named is the file the steps were read from.
  std::string error;
  const auto job = FileSha256((dir.Path() / "line3.job").string(), error);
  // Stops the test here on failure, since the digest is dereferenced below.
  ASSERT_TRUE(job) << error;
  std::istringstream lines(ReadAll(file));
  for (std::string line; std::getline(lines, line);) {
    // A line without the field yields null, which differs from the digest and so fails.
    EXPECT_EQ(nlohmann::json::parse(line)["job_sha256"], *job);
  }
}

}  // namespace
}  // namespace ordevan::clitest
