// Sealing a job and verifying it in memory: what a verified job hands the runner, every
// refusal the stations owe, and a flipped byte anywhere in a package.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "job/FileBytes.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"
#include "tests/job/SealFixture.h"

namespace ordevan::jobtest {
namespace {

using job::SealFault;

// The key pairs and trust store that the sealing tests use. Both keys are in the store, but
// `other` is trusted for "firmware" alone, so a package it signs meets a known key with the wrong
// purpose instead of an unknown one. The members are initialised before the constructor body runs,
// which is why the body can already build the store from them.
struct Keys {
  platform::Ed25519PrivateKey key = NewKey();
  platform::Ed25519PrivateKey other = NewKey();
  job::TrustStore trust;
  Keys() {
    trust.folders = {"/etc/ordevan/trusted-keys"};
    trust.keys = {Trusted(key), Trusted(other, {"firmware"})};
  }
};

// Built on the first call and kept until the process ends, so the tests in this file sign and
// verify with the same pairs. The reference is not const: a change one test made would still be
// there in the next, which is why the test without trusted keys fills a store of its own.
Keys& SharedKeys() {
  static Keys keys;
  return keys;
}

// Hashes the bytes apart from the package code, to give an independent value to compare with.
// EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed Finish
// is recorded and `d` is still returned.
job::Sha256Digest Digest(std::span<const uint8_t> bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  job::Sha256Digest d{};
  EXPECT_TRUE(hash.Finish(d));
  return d;
}

TEST(SealedJob, AVerifiedJobGivesTheRunnerWhatWasSealed) {
  Keys& k = SharedKeys();
  SealedFiles files;
  const Bytes package = Seal(Request(files), k.key);
  job::SealedJobRead read = job::VerifySealedJob(package, k.trust, kNow);
  // The message is evaluated when the check fails, so `refusal` is dereferenced just where there
  // is no job.
  ASSERT_TRUE(read.job) << read.refusal->why;
  const job::SealedJob& sealed = *read.job;
  EXPECT_EQ(sealed.JobName(), "line3.job");
  EXPECT_EQ(sealed.JobText(), JobText());
  // By the names the job's lines give, however they are spelt.
  for (const char* name : {"images/app.hex", "./images//app.hex", "images/../images/app.hex"}) {
    // The lookup reduces the name it is given to the stored form: "images/../images/app.hex" goes
    // down, up and down again and ends as "images/app.hex".
    const auto bytes = sealed.DataFile(name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), files.app.begin(), files.app.end()));
  }
  // Leaving "images" again ends in the job's own folder, and the blank inside the file name is
  // kept.
  const auto boot = sealed.DataFile("./images/../boot loader.bin");
  ASSERT_TRUE(boot);
  EXPECT_TRUE(std::equal(boot->begin(), boot->end(), files.boot.begin(), files.boot.end()));
  // Two kinds of miss: a well-formed name the package does not hold, and a name that climbs out of
  // the job's folder, which finds nothing although its last part is the job's own name.
  EXPECT_FALSE(sealed.DataFile("images/other.hex"));
  EXPECT_FALSE(sealed.DataFile("../line3.job"));
  // Names come back in their stored form, and the job file itself is not among them.
  EXPECT_EQ(sealed.DataFileNames(), (std::vector<std::string>{"images/app.hex", "boot loader.bin"}));
  // The digest covers the whole package as handed in, not just the job or the data files in it.
  EXPECT_EQ(sealed.PackageSha256(), Digest(package));
  EXPECT_EQ(sealed.SignerKeyId(), job::KeyId(k.key.PublicKey()));
  EXPECT_EQ(sealed.SignerKeyFile(), "/etc/ordevan/trusted-keys/test.pub");
  EXPECT_EQ(sealed.Quota(), 500u);
  // The window reaches 86400 seconds, one day, to either side of kNow.
  EXPECT_EQ(sealed.NotBefore(), kNow - 86400);
  EXPECT_EQ(sealed.NotAfter(), kNow + 86400);
  EXPECT_EQ(sealed.ConsoleVersion(), "1.22.0");
  // The window's edges hold.
  EXPECT_TRUE(job::VerifySealedJob(package, k.trust, kNow - 86400).job);
  // Both limits are inclusive: the package is still accepted in the very second of notBefore and
  // of notAfter.
  EXPECT_TRUE(job::VerifySealedJob(package, k.trust, kNow + 86400).job);
}

TEST(SealedJob, APackageIsTheSameForTheSameInput) {
  Keys& k = SharedKeys();
  SealedFiles files;
  // Ed25519 signs deterministically, and the container has no times or owners.
  EXPECT_EQ(Seal(Request(files), k.key), Seal(Request(files), k.key));
}

TEST(SealedJob, EveryBadPackageIsRefusedWithItsReason) {
  Keys& k = SharedKeys();
  SealedFiles files;
  const Bytes good = Seal(Request(files), k.key);
  // The untouched package has to pass first; otherwise a refusal below could come from the fixture
  // and not from the change under test.
  ASSERT_TRUE(job::VerifySealedJob(good, k.trust, kNow).job);
  for (const BadPackage& bad : BadPackages()) {
    SCOPED_TRACE(bad.what);
    // The maker gets both private keys, so it can sign again after its change and let the package
    // get past the signature to a later check.
    const Bytes package = bad.make(good, k.key, k.other);
    const job::SealedJobRead read = job::VerifySealedJob(package, k.trust, kNow);
    ASSERT_FALSE(read.job);
    ASSERT_TRUE(read.refusal);
    // Comparing the names instead of the enum values makes a failure print readable text.
    EXPECT_EQ(job::SealFaultName(read.refusal->fault), job::SealFaultName(bad.fault));
    EXPECT_NE(read.refusal->why.find(bad.reason), std::string::npos) << read.refusal->why;
  }
}

TEST(SealedJob, AFlippedByteAnywhereIsRefused) {
  Keys& k = SharedKeys();
  SealedFiles files;
  // Each position costs at least one full verification, so the time grows with the package size
  // times the number of its bytes. A 300-byte file keeps both small.
  files.app = Pattern(300, 3);
  const Bytes good = Seal(Request(files), k.key);
  ASSERT_TRUE(job::VerifySealedJob(good, k.trust, kNow).job);
  // Every position, once with its lowest bit flipped and every 7th with its highest too.
  std::size_t refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const uint8_t mask : {uint8_t(0x01), uint8_t(0x80)}) {
      if (mask == 0x80 && at % 7 != 0) continue;
      // A fresh copy for each flip, so the package differs from the good one in exactly one bit.
      Bytes package = good;
      package[at] ^= mask;
      const job::SealedJobRead read = job::VerifySealedJob(std::move(package), k.trust, kNow);
      // EXPECT lets the loop go on, so one run lists all the positions that pass, not just the
      // first.
      EXPECT_FALSE(read.job) << "byte " << at << " ^ " << int(mask) << " passed";
      refused += read.job ? 0 : 1;
    }
  }
  // The high-bit flips fall on 0, 7, 14 and so on, which is the size divided by 7, rounded up. For
  // 15 bytes that is (15 + 6) / 7 = 3, for positions 0, 7 and 14, and 18 refusals in all. The
  // count also shows that no flip was skipped.
  EXPECT_EQ(refused, good.size() + (good.size() + 6) / 7);
}

TEST(SealedJob, WithoutTrustedKeysTheRefusalSaysWhereItLooked) {
  Keys& k = SharedKeys();
  SealedFiles files;
  // Filled by hand and left without keys, so the folder and the problem looked for below must have
  // come from these two lists.
  job::TrustStore none;
  none.folders = {"/etc/ordevan/trusted-keys", "/home/op/.config/ordevan/trusted-keys"};
  none.problems = {"/etc/ordevan/trusted-keys/old.pub: no \"-----BEGIN PUBLIC KEY-----\""};
  const job::SealedJobRead read = job::VerifySealedJob(Seal(Request(files), k.key), none, kNow);
  ASSERT_TRUE(read.refusal);
  EXPECT_EQ(read.refusal->fault, SealFault::kUnknownKey);
  EXPECT_NE(read.refusal->why.find("/home/op/.config/ordevan/trusted-keys"), std::string::npos);
  EXPECT_NE(read.refusal->why.find("old.pub"), std::string::npos) << read.refusal->why;
}

TEST(SealedJob, SealingRefusesWhatNoPackageMayHold) {
  Keys& k = SharedKeys();
  SealedFiles files;
  struct Case {
    const char* what;
    std::function<void(job::SealRequest&)> change;
  };
  // Static so that the lambdas below can name it without capturing it; an automatic variable used
  // this way would not compile.
  static const Bytes kSome = BytesOf("x");
  // Each entry makes one change to a request that otherwise seals. The window ends one second
  // before it starts. "./a//b.hex" shows that sealing refuses an unreduced name instead of
  // reducing it itself.
  const Case cases[] = {
      {"a job name with a folder", [](auto& r) { r.jobName = "jobs/line3.job"; }},
      {"a data file outside the job's folder",
       [](auto& r) { r.files.push_back({"../common/app.hex", kSome}); }},
      {"an absolute data file", [](auto& r) { r.files.push_back({"/srv/app.hex", kSome}); }},
      {"a name not in its stored form", [](auto& r) { r.files.push_back({"./a//b.hex", kSome}); }},
      {"a data file named twice", [](auto& r) { r.files.push_back(r.files[0]); }},
      {"a window that ends before it starts", [](auto& r) { r.notAfter = *r.notBefore - 1; }},
      {"a quota of 0", [](auto& r) { r.quota = 0; }},
      {"a console version with a blank", [](auto& r) { r.consoleVersion = "1.22 beta"; }},
  };
  for (const Case& c : cases) {
    // A new request for each case, so that one change does not carry over and cause the next
    // refusal.
    job::SealRequest r = Request(files);
    c.change(r);
    std::string error;
    // A refusal shows in two ways, an empty package and a filled `error`. The string is new in
    // each pass, so an earlier message cannot satisfy the second check.
    EXPECT_TRUE(job::SealJob(r, k.key, error).empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(SealedJob, PackageFileNamesAreTheJobsNamesNormalised) {
  // ".." is accepted as long as the path stays inside the job's folder: "images/../app.hex"
  // returns to the top, while "images/../../app.hex" goes one level above it and has no stored
  // form. Backslashes and drive letters are refused on every system, and "." and "" name no file.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"app.hex", "app.hex"},
      {"./images//app.hex", "images/app.hex"},
      {"images/../app.hex", "app.hex"},
      {"my image.hex", "my image.hex"},
      {"../app.hex", std::nullopt},
      {"images/../../app.hex", std::nullopt},
      {"/srv/app.hex", std::nullopt},
      {"images\\app.hex", std::nullopt},
      {"C:app.hex", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [written, stored] : cases) {
    EXPECT_EQ(job::PackageFileName(written), stored) << written;
  }
}

TEST(SealedJob, APrivateCopyIsTheVerifiedFileInAFolderOfItsOwn) {
  Keys& k = SharedKeys();
  SealedFiles files;
  const job::SealedJobRead read = job::VerifySealedJob(Seal(Request(files), k.key), k.trust, kNow);
  ASSERT_TRUE(read.job);
  std::string error;
  EXPECT_FALSE(read.job->CopyDataFile("images/none.hex", error));
  // Declared outside the block because the path is needed after `copy` has been destroyed.
  std::string folder;
  {
    const auto copy = read.job->CopyDataFile("./images/app.hex", error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(std::filesystem::path(copy->Path()).filename(), "app.hex");
    folder = std::filesystem::path(copy->Path()).parent_path().string();
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode. What remains must give access to the owner
    // alone: 0700 for the folder, 0600 for the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(copy->Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<uint8_t> onDisk;
    ASSERT_EQ(job::ReadFileBytes(copy->Path(), 1 << 20, onDisk, error), job::FileRead::kRead);
    EXPECT_EQ(onDisk, files.app);
    EXPECT_TRUE(copy->Unchanged(error)) << error;
    // Two bytes swapped keep the size and the byte sum: the SHA-256 still tells.
    std::swap(onDisk[10], onDisk[11]);
    // The stream is a temporary, closed at the end of this statement, so the new bytes are in the
    // file before Unchanged looks at it. Bytes 10 and 11 must differ, or the swap would leave the
    // content as it was.
    std::ofstream(copy->Path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(onDisk.data()), std::streamsize(onDisk.size()));
    EXPECT_FALSE(copy->Unchanged(error));
    EXPECT_NE(error.find("changed"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the copy's folder goes with it";
}

TEST(Manifest, OneFormOnly) {
  job::Manifest m;
  m.consoleVersion = "1.22.0";
  m.signer = std::string(32, 'a');
  // This has to stay kNow: the bad time below is made by finding kNow's text form in the manifest.
  m.sealedAt = kNow;
  m.quota = 12;
  m.job = {"line3.job", 10, {}};
  m.files = {{"images/app.hex", 5, {}}};
  const std::string text = job::ManifestText(m);
  std::string error;
  const auto parsed = job::ParseManifest(text, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(job::ManifestText(*parsed), text);
  // Changes the first place where `from` occurs. `from` must be in the text: otherwise find gives
  // npos and replace throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Near misses of the accepted text. "012" is a second spelling of a number, the appended piece
  // repeats the file entry, and dropping the line end after "line3.job" runs two lines together.
  // Refusing such variants leaves one text for one manifest.
  const std::string bad[] = {
      replaced("quota 12", "quota 012"),
      replaced("quota 12", "quota 0"),
      replaced("quota 12\n", "quota 12\r\n"),
      replaced("line3.job\n", "line3.job"),
      replaced("2025-06-15T15:06:40Z", "2025-06-15 15:06:40"),
      replaced("console 1.22.0\n", ""),
      replaced("file 5", "file  5"),
      text + text.substr(text.find("file ")),
      replaced("images/app.hex", "../app.hex"),
      "",
  };
  for (const std::string& t : bad) {
    EXPECT_FALSE(job::ParseManifest(t, error)) << t;
  }
}

TEST(Manifest, UtcTimes) {
  EXPECT_EQ(job::ParseUtcTime("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(job::ParseUtcTime("2025-06-15T15:06:40Z"), kNow);
  EXPECT_EQ(job::UtcTimeText(kNow), "2025-06-15T15:06:40Z");
  // The last second of a leap day; 1 March 2024 begins at 1709251200.
  EXPECT_EQ(job::ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
  // 29 February in a common year, month 13 and hour 24 are out of range; the others break the
  // form. "+025" keeps the full length of 20 characters, so the sign has to be refused where a
  // digit belongs.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-06-15T24:00:00Z",
                          "2025-06-15T15:06:40", "2025-06-15", "2025-06-15T15:06:40+02:00",
                          "+025-06-15T15:06:40Z"}) {
    EXPECT_FALSE(job::ParseUtcTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace ordevan::jobtest
