// Sealed jobs run through the real program against a simulated unit in its own process: the
// package verified before anything is sent, its data files taken from the package itself, the
// records naming the package, and every refusal a usage error that sends nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "CliSupport.h"
#include "platform/Sha256.h"
#include "tests/job/SealFixture.h"

namespace ordevan::clitest {
namespace {

namespace fs = std::filesystem;
using jobtest::Bytes;

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a process started next opens the file. Missing parent folders are created first, since
// ofstream creates none.
void Write(const fs::path& path, std::span<const uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void Write(const fs::path& path, const std::string& text) {
  Write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Hashes in the test process and returns the text form that the records use, so a record's value
// can be compared as a string. Finish reports failure by returning false, which fails the calling
// test without ending it.
std::string Sha256Of(const Bytes& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  std::array<uint8_t, 32> digest{};
  EXPECT_TRUE(hash.Finish(digest));
  return platform::Sha256Text(digest);
}

Bytes DemoHexBytes() {
  const std::string text = ReadAll(DemoHex());
  return Bytes(text.begin(), text.end());
}

// A workstation whose user trusts `key` for sealed jobs (and `other` for firmware only), with
// the configuration file `config` when one is given.
struct Workstation {
  // A reference, so the directory must outlive the workstation; the tests declare it first.
  testing::TempDir& dir;
  fs::path home, temporary;
  Workstation(testing::TempDir& d, const platform::Ed25519PrivateKey& key,
              const platform::Ed25519PrivateKey* other = nullptr)
      : dir(d), home(d.Path() / "home"), temporary(d.Path() / "tmp") {
    // Made here because TMPDIR points to it and the tests later ask whether it is empty, which
    // throws for a folder that does not exist.
    fs::create_directories(temporary);
    // Command points XDG_CONFIG_HOME at home, so the program finds its keys and its ordevan.conf
    // under home/ordevan. The list of purposes decides what a key is trusted for: plant may seal
    // jobs.
    Write(home / "ordevan/trusted-keys/plant.pub",
          job::TrustedKeyFileText(key.PublicKey(), {"sealed-jobs"}, "plant"));
    if (other) {
      Write(home / "ordevan/trusted-keys/lab.pub",
            job::TrustedKeyFileText(other->PublicKey(), {"firmware"}, "lab"));
    }
  }
  // Replaces the whole file, so a setting from an earlier call does not linger. The new text then
  // holds for later runs until the next call.
  void Configure(const std::string& text) const { Write(home / "ordevan/ordevan.conf", text); }
  // The assignments stand before the command in the shell line and so hold for that one command;
  // the test's own environment stays as it is.
  std::string Command(const std::string& options, const std::string& steps) const {
    return "HOME=" + Quoted(home.string()) + " XDG_CONFIG_HOME=" + Quoted(home.string()) +
           " TMPDIR=" + Quoted(temporary.string()) + " " + Cli(dir, options, steps);
  }
  Result Run(const std::string& options, const std::string& steps) const {
    return Shell(Command(options, steps), dir);
  }
};

// The station's job sealed with demo.hex, which then lies nowhere beside the package.
Bytes SealDemo(const platform::Ed25519PrivateKey& key, const std::string& jobText,
               std::optional<uint64_t> quota = std::nullopt) {
  // The request holds a view of the job text, not a copy, so the text goes into a static that is
  // still there when Seal reads it. A further call overwrites that text, so Seal must be done with
  // the earlier request by then.
  static const Bytes hex = DemoHexBytes();
  static std::string text;
  text = jobText;
  job::SealRequest r;
  r.jobName = "line3.job";
  r.jobText = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  r.files = {{"images/demo.hex", hex}};
  r.consoleVersion = "1.22.0";
  // Sealed one minute ago and valid from an hour before now to an hour after, so the sealing time
  // lies inside the window and a test has an hour to run the package.
  const int64_t now = int64_t(std::time(nullptr));
  r.sealedAt = now - 60;
  r.notBefore = now - 3600;
  r.notAfter = now + 3600;
  r.quota = quota;
  return jobtest::Seal(r, key);
}

// The path after open is the name under which SealDemo packs the file; the two must stay the same
// for the image to be found in the package.
constexpr char kStationJob[] =
    "connect\ndevice S3F94C8\nopen images/demo.hex\nexpect-checksum FE00\ndownload\nprogram\n"
    "verify\ndisconnect\n";

// Parse throws on a line that is not whole JSON, so a half-written record fails the test.
std::vector<nlohmann::json> Records(const fs::path& file) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// Runs one package first on a station for two cycles and then as headless steps, and checks the
// exit code, the records and the leftovers in TMPDIR.
TEST(SealedJobRun, AStationRunsTheSealedImageAndEveryRecordNamesThePackage) {
  testing::TempDir dir;
  const platform::Ed25519PrivateKey key = jobtest::NewKey();
  const Workstation ws(dir, key);
  const Bytes package = SealDemo(key, kStationJob);
  const fs::path path = dir.Path() / "sealed" / "line3.ojob";
  Write(path, package);
  // What lies beside the package is never read: a different image under the job's name.
  Write(dir.Path() / "sealed/images/demo.hex", ":00000001FF\n");
  const std::string packageSha256 = Sha256Of(package);
  const std::string signer = job::KeyId(key.PublicKey());

  UnitProcess unit(dir, {});
  const fs::path records = dir.Path() / "cycles.jsonl";
  const Result r = ws.Run("--ports " + Quoted(unit.Port()) + " --cycles 2 --record " +
                              Quoted(records.string()),
                          "station --job " + Quoted(path.string()));
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("cycle 2: PASS: all 8 sockets passed"), std::string::npos) << r.out;
  const auto lines = Records(records);
  ASSERT_GE(lines.size(), 2u);
  std::size_t cycles = 0;
  for (const auto& line : lines) {
    // Checked for operation records and cycle records alike. value() with a default turns a
    // missing key into a mismatch instead of an exception.
    EXPECT_EQ(line.value("package_sha256", ""), packageSha256) << line.dump();
    EXPECT_EQ(line.value("signer_key_id", ""), signer) << line.dump();
    if (line.value("record", "") == "cycle") {
      ++cycles;
      EXPECT_EQ(line["file_checksum"], "FE00");
      EXPECT_EQ(line["data_file"], "demo.hex");
      // The file planted beside the package is HEX text with an end record and no data, so reading
      // it would give another digest here and another checksum than FE00.
      EXPECT_EQ(line["file_sha256"], Sha256Of(DemoHexBytes()));
    }
  }
  // Counted so that a file without cycle records cannot slip past the checks inside the if.
  EXPECT_EQ(cycles, 2u);
  EXPECT_TRUE(fs::is_empty(ws.temporary)) << "the data files' private copies are removed";
  // The records so named still verify.
  const Result verified = Shell(std::string(ORDEVAN_CLI) + " verify-records " +
                                    Quoted(records.string()),
                                dir);
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

  // The headless steps run it too.
  const Result steps = ws.Run("--ports " + Quoted(unit.Port()), "--job " + Quoted(path.string()));
  EXPECT_EQ(steps.exitCode, 0) << steps.err << steps.out;
  EXPECT_NE(steps.out.find("file checksum: FE00"), std::string::npos) << steps.out;
  EXPECT_TRUE(fs::is_empty(ws.temporary));
}

// Two kinds of refusal are tried against one unit: packages that are bad in themselves, and jobs
// that the settings or extra steps rule out. One look at the unit's log after all of them covers
// both, and a last run that is accepted closes the test.
TEST(SealedJobRun, EveryRefusalIsAUsageErrorAndTheUnitReceivesNothing) {
  testing::TempDir dir;
  const int64_t now = int64_t(std::time(nullptr));
  const platform::Ed25519PrivateKey key = jobtest::NewKey(), other = jobtest::NewKey();
  const Workstation ws(dir, key, &other);
  jobtest::SealedFiles files;
  const Bytes good = jobtest::Seal(jobtest::Request(files, now), key);
  UnitProcess unit(dir, {});
  const std::string ports = "--ports " + Quoted(unit.Port());
  const fs::path path = dir.Path() / "bad.ojob";
  // Each entry makes its package from the good one and the two keys, and is tried both as plain
  // steps and as a station. Exit code 2 alone would not tell one usage error from another, so the
  // reason is looked for too.
  for (const jobtest::BadPackage& bad : jobtest::BadPackages(now, 6 * 3600)) {
    Write(path, bad.make(good, key, other));
    for (const std::string& command : {std::string(), std::string("station --cycles 1 ")}) {
      const Result r = ws.Run(ports, command + "--job " + Quoted(path.string()));
      EXPECT_EQ(r.exitCode, 2) << bad.what << ": " << command << r.err;
      EXPECT_NE(r.err.find("the sealed job is refused: "), std::string::npos)
          << bad.what << ": " << r.err;
      EXPECT_NE(r.err.find(bad.reason), std::string::npos) << bad.what << ": " << r.err;
    }
  }
  // Under require-sealed-jobs a plain job file and steps of the command line are refused, and
  // say why; a sealed job takes no steps beside it, whatever the setting.
  const fs::path plain = dir.Path() / "plain.job";
  Write(plain, std::string("connect\nopen ") + DemoHex() + "\ndownload\n");
  const fs::path sealed = dir.Path() / "line3.ojob";
  Write(sealed, SealDemo(key, kStationJob));
  struct Case {
    std::string config, steps, reason;
  };
  const Case cases[] = {
      {"require-sealed-jobs = yes\n", "--job " + Quoted(plain.string()),
       "a plain job file, and require-sealed-jobs is set"},
      {"require-sealed-jobs = yes\n", "station --job " + Quoted(plain.string()),
       "a plain job file, and require-sealed-jobs is set"},
      {"require-sealed-jobs = yes\n", "connect open " + Quoted(DemoHex()) + " download",
       "require-sealed-jobs is set: steps given on the command line are no sealed job"},
      {"require-sealed-jobs = yes\n", "--dry-run connect", "require-sealed-jobs is set"},
      {"require-sealed-jobs = yes\n", "--job " + Quoted(sealed.string()) + " read-buffer x.hex",
       "a sealed job runs as it was sealed"},
      {"", "--job " + Quoted(sealed.string()) + " open " + Quoted(DemoHex()),
       "a sealed job runs as it was sealed"},
  };
  // The configuration is rewritten before each run, because a run reads whatever the case before
  // left on disk.
  for (const Case& c : cases) {
    ws.Configure(c.config);
    const Result r = ws.Run(ports, c.steps);
    EXPECT_EQ(r.exitCode, 2) << c.steps << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.steps << ": " << r.err;
  }
  // The harness's own SOCKET CNT packets are in the log as well. Equal counts mean that no other
  // packet came: a single DOWNLOAD would make the left side one larger.
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(Count(unit.Received(), "packet "), Count(unit.Received(), "packet SOCKET CNT"))
      << unit.Received();
  EXPECT_EQ(Count(unit.Received(), "block "), 0u) << unit.Received();

  // The same sealed job runs under the setting, so the unit above heard nothing only because
  // each run was refused.
  ws.Configure("require-sealed-jobs = yes\n");
  const Result r = ws.Run(ports, "--job " + Quoted(sealed.string()));
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  ASSERT_TRUE(unit.Settle());
  EXPECT_GT(unit.Packets("DOWNLOAD"), 0) << unit.Received();
}

// Four station runs share one unit process and one record file, and each builds on the buffer left
// before it: a download, a changed buffer taken on its sums, the changed buffer found out and
// replaced, the good buffer kept. The DOWNLOAD count after them goes 1, 1, 2, 2.
TEST(SealedJobRun, AttestationCatchesABufferWithTheImagesSumsAndKeepsOneThatHoldsIt) {
  testing::TempDir dir;
  UnitProcess unit(dir, {"--same-sum-change", "0x10"});
  const fs::path records = dir.Path() / "cycles.jsonl";
  const fs::path password = dir.Path() / "password";
  std::ofstream(password) << "SIMTEST\n";
  const fs::path job = dir.Path() / "station.job";
  std::ofstream(job) << "connect\ndevice S3F94C8\nopen " << DemoHex()
                     << "\nexpect-checksum FE00\ndownload\nprogram\n";
  // The runs with these options append to the same record file, so the indices used below count
  // across runs.
  const std::string options = "--ports " + Quoted(unit.Port()) + " --record " +
                              Quoted(records.string()) + " --password-file " +
                              Quoted(password.string()) + " --cycles 1";
  const std::string station = "station --job " + Quoted(job.string());
  Result r = Shell(Cli(dir, options, station), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  // Another PC leaves an image with the same 16-bit sums in the unit.
  unit.Signal(SIGUSR1);
  // The signal returns at once, so the test waits for the unit to report the change; a run started
  // earlier could still find the old buffer.
  ASSERT_TRUE(unit.WaitForFrame("buffer changed behind the console"));
  // The 16-bit sums take it for the image ...
  r = Shell(Cli(dir, options + " --reuse-unit-buffer", station), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("download: skipped: "), std::string::npos) << r.out;
  // ... the attestation does not, downloads, and proves what the download left.
  r = Shell(Cli(dir, options + " --attest", station), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("it does not hold the job's image"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("attested: the unit's buffer over 00000000-000003FF has the image's "
                       "SHA-256 "),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Packets("DOWNLOAD"), 2) << "the first run's and the attested run's";
  // Attested, the buffer is kept without a download.
  r = Shell(Cli(dir, options + " --attest", station), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("download: skipped: the unit's buffer attests the image's SHA-256"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Packets("DOWNLOAD"), 2);
  // The range 00000000-000003FF is 0x400 = 1024 bytes, which makes four pages of 256. The third
  // run reads it twice, before and after its download, and the fourth once: 3 * 4 = 12 packets.
  EXPECT_EQ(unit.Packets("READBUFFER"), 3 * 4) << "three reads of four pages";

  // The records: each attestation an access record with both digests, and the cycles of an
  // attested setup with the buffer's.
  std::vector<nlohmann::json> attestations, cycles;
  for (const auto& line : Records(records)) {
    if (line.value("operation", "") == "read-buffer") attestations.push_back(line);
    if (line.value("record", "") == "cycle") cycles.push_back(line);
  }
  ASSERT_EQ(attestations.size(), 3u);
  ASSERT_EQ(cycles.size(), 4u);
  // The first attestation is the one that failed, yet its image digest is the job's, so it serves
  // as the reference for the later two and for the cycles.
  const std::string image = attestations[0]["image_sha256"];
  EXPECT_EQ(attestations[0]["outcome"], "failed");
  EXPECT_NE(attestations[0]["buffer_sha256"], image);
  EXPECT_EQ(attestations[0]["attested_range"], "00000000-000003FF");
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(attestations[i]["outcome"], "ok");
    EXPECT_EQ(attestations[i]["buffer_sha256"], image);
  }
  EXPECT_FALSE(cycles[0].contains("buffer_sha256"));
  EXPECT_FALSE(cycles[1].contains("buffer_sha256")) << "trusted on its sums, not attested";
  EXPECT_EQ(cycles[2]["buffer_sha256"], image);
  EXPECT_EQ(cycles[3]["buffer_sha256"], image);
  const Result verified =
      Shell(std::string(ORDEVAN_CLI) + " verify-records " + Quoted(records.string()), dir);
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

  // The step does the same outside a station: a same-sum change fails it.
  unit.Signal(SIGUSR1);
  // The unit held the image again after the attested runs, so it has to be changed anew. The
  // buffer-checksum step then passes with FE00 and the attest-buffer step after it fails, which
  // gives exit code 1, not the 2 of a usage error.
  ASSERT_TRUE(unit.WaitForFrame("buffer changed behind the console"));
  r = Shell(Cli(dir, "--ports " + Quoted(unit.Port()) + " --password-file " +
                         Quoted(password.string()),
                "connect device S3F94C8 open " + Quoted(DemoHex()) + " buffer-checksum attest-buffer"),
            dir);
  EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
  EXPECT_NE(r.out.find("checksum: FE00"), std::string::npos) << "the sums pass it: " << r.out;
  EXPECT_NE((r.out + r.err).find("it does not hold the job's image"), std::string::npos)
      << r.out << r.err;
}

// One unit process lives through the whole test, so its PROGRAM count of 2 from the first run is
// the mark: a later run that programmed would raise it.
TEST(SealedJobRun, TheQuotaHoldsAcrossARestartADeletedCountAndClearedCounters) {
  testing::TempDir dir;
  const platform::Ed25519PrivateKey key = jobtest::NewKey();
  const Workstation ws(dir, key);
  const fs::path path = dir.Path() / "line3.ojob";
  // 20 parts: two cycles of eight, and the third could pass 24.
  Write(path, SealDemo(key, kStationJob, 20));
  const fs::path password = dir.Path() / "password";
  std::ofstream(password) << "SIMTEST\n";
  UnitProcess unit(dir, {});
  const std::string ports = "--ports " + Quoted(unit.Port());
  const std::string station = "station --job " + Quoted(path.string());
  Result r = ws.Run(ports + " --cycles 5", station);
  // Asked for five cycles, the station ends after two with exit code 6: 16 parts are used, and 16
  // + 8 = 24 would exceed 20. Room for a full cycle is needed in advance, so four parts of the
  // quota stay unused.
  EXPECT_EQ(r.exitCode, 6) << r.err << r.out;
  EXPECT_NE(r.out.find("quota: 0 of 20 passing parts used"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cycle 2: PASS"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cycle 3:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("quota reached: 16 of 20 passing parts programmed"), std::string::npos)
      << r.out;
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Packets("PROGRAM"), 2);

  struct Restart {
    std::string what;
    std::function<void()> before;
    std::string said;
  };
  // The station falls back on the unit's success counter when this file is gone, and keeps the
  // file's count when the counter drops. The order of the entries matters: the second start writes
  // the count again, and the third needs it after the unit's counter went from 16 to 0.
  const fs::path count = dir.Path() / "JobQuotas.json";
  const Restart restarts[] = {
      {"a restart", [] {}, "quota: 16 of 20 passing parts used"},
      {"a deleted count", [&] { fs::remove(count); },
       "quota: 16 of 20 passing parts used (no count is kept yet: every part the unit passed "
       "since its counters were last cleared (16) counts)"},
      {"the unit's counters cleared",
       [&] {
         // Runs outside the sealed job and with a record file of its own, which the test searches
         // afterwards for the clearing.
         const Result cleared = ws.Run(ports + " --password-file " + Quoted(password.string()) +
                                           " --record " + Quoted((dir.Path() / "access.jsonl").string()),
                                       "connect clear-count");
         EXPECT_EQ(cleared.exitCode, 0) << cleared.err << cleared.out;
       },
       "quota: 16 of 20 passing parts used (the unit's counters were cleared since (its success "
       "counter was 16, now 0): the count stays)"},
  };
  for (const Restart& restart : restarts) {
    restart.before();
    r = ws.Run(ports + " --cycles 1", station);
    EXPECT_EQ(r.exitCode, 6) << restart.what << ": " << r.err << r.out;
    EXPECT_NE(r.out.find(restart.said), std::string::npos) << restart.what << ": " << r.out;
    ASSERT_TRUE(unit.Settle());
    EXPECT_EQ(unit.Packets("PROGRAM"), 2) << restart.what;
  }
  // The clearing is on the record; the quota did not start again from it.
  EXPECT_NE(ReadAll(dir.Path() / "access.jsonl").find("\"operation\":\"clear-count\""),
            std::string::npos);
  // Steps on their own would program uncounted: refused, and nothing is sent.
  r = ws.Run(ports, "--job " + Quoted(path.string()));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("a sealed job with a quota runs on a station only"), std::string::npos)
      << r.err;
  ASSERT_TRUE(unit.Settle());
  EXPECT_EQ(unit.Packets("PROGRAM"), 2);
  // A line would keep one count per unit: refused.
  r = ws.Run(ports, "line --job " + Quoted(path.string()));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("a sealed job with a quota runs on a station, not on a line"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace ordevan::clitest
