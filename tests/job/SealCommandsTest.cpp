// keygen, seal and verify through the real program: the key files, a job sealed from its
// folder, and every refusal as a usage error (exit 2).
#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli/CliSupport.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "tests/job/SealFixture.h"

namespace ordevan::jobtest {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

using clitest::Quoted;

// The program with `args`, its trusted keys in `config`/ordevan/trusted-keys.
Outcome Cli(const testing::TempDir& dir, const std::string& args, const fs::path& config = {}) {
  const fs::path out = dir.Path() / "stdout", err = dir.Path() / "stderr";
  const std::string home = (config.empty() ? dir.Path() / "nohome" : config).string();
  const std::string line = "HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(home) + " " +
                           ORDEVAN_CLI + " " + args + " </dev/null >" + Quoted(out.string()) +
                           " 2>" + Quoted(err.string());
  Outcome r;
  const int status = std::system(line.c_str());
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = testing::ReadAll(out);
  r.err = testing::ReadAll(err);
  return r;
}

void Write(const fs::path& path, std::span<const uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void Write(const fs::path& path, const std::string& text) {
  Write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

unsigned Mode(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A job folder: the job and two data files, one in a folder, one with a blank in its name.
struct JobFolder {
  fs::path job;
  Bytes app = Pattern(1000, 4), boot = Pattern(64, 9);
  explicit JobFolder(const testing::TempDir& dir) {
    job = dir.Path() / "jobs" / "line3.job";
    Write(job, "connect\ndevice S3F94C8\nopen images/app.hex\ndownload\nopen boot image.bin\n"
               "download\nopen ./images/app.hex\n");
    Write(dir.Path() / "jobs/images/app.hex", app);
    Write(dir.Path() / "jobs/boot image.bin", boot);
  }
};

TEST(SealCommands, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndOverwritesNothing) {
  testing::TempDir dir;
  const fs::path base = dir.Path() / "plant";
  Outcome r = Cli(dir, "keygen --no-passphrase -o " + Quoted(base.string()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Mode(base.string() + ".pem"), 0600u);
  EXPECT_EQ(Mode(base.string() + ".pub"), 0644u);
  const std::string pem = testing::ReadAll(base.string() + ".pem");
  EXPECT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  const std::string pub = testing::ReadAll(base.string() + ".pub");
  EXPECT_NE(pub.find("purpose = sealed-jobs"), std::string::npos);
  r = Cli(dir, "keygen --no-passphrase -o " + Quoted(base.string()));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadAll(base.string() + ".pem"), pem) << "the old key stays";
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"plant.pem", "plant.pub", "stdout", "stderr"}))
      << "no temporary is left";
}

TEST(SealCommands, AnEncryptedKeySealsOnlyWithItsPassphrase) {
  testing::TempDir dir;
  JobFolder folder(dir);
  Write(dir.Path() / "pass", "correct horse battery staple\n");
  Write(dir.Path() / "wrong", "incorrect horse\n");
  const std::string key = (dir.Path() / "k").string();
  Outcome r = Cli(dir, "keygen --passphrase-file " + Quoted((dir.Path() / "pass").string()) +
                       " -o " + Quoted(key));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(testing::ReadAll(key + ".pem").find("-----BEGIN ENCRYPTED PRIVATE KEY-----"),
            std::string::npos);
  const std::string seal = "seal --job " + Quoted(folder.job.string()) + " --key " +
                           Quoted(key + ".pem") + " -o " +
                           Quoted((dir.Path() / "line3.ojob").string()) + " --passphrase-file ";
  r = Cli(dir, seal + Quoted((dir.Path() / "wrong").string()));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("passphrase does not open the key"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "line3.ojob"));
  r = Cli(dir, seal + Quoted((dir.Path() / "pass").string()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.Path() / "line3.ojob"));
}

TEST(SealCommands, ThePassphraseIsAskedTwiceOnTheTerminalWithoutEcho) {
  testing::TempDir dir;
  const std::string key = (dir.Path() / "k").string();
  clitest::TerminalProcess terminal(std::string(ORDEVAN_CLI) + " keygen -o " + Quoted(key));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput("Passphrase of the key: "));
  terminal.Type("tulip-42\n");
  ASSERT_TRUE(terminal.WaitForOutput("The passphrase again: "));
  terminal.Type("tulip-42\n");
  const clitest::Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("tulip"), std::string::npos) << "echoed: " << r.out;
  EXPECT_NE(testing::ReadAll(key + ".pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_TRUE(terminal.Settings().c_lflag & ECHO);
}

TEST(SealCommands, CtrlCAtThePassphrasePromptPutsTheEchoBackAndWritesNothing) {
  testing::TempDir dir;
  const std::string key = (dir.Path() / "k").string();
  clitest::TerminalProcess terminal(std::string(ORDEVAN_CLI) + " keygen -o " + Quoted(key));
  ASSERT_TRUE(terminal.WaitForOutput("Passphrase of the key: "));
  terminal.Signal(SIGINT);
  const clitest::Result r = terminal.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.out;
  EXPECT_TRUE(terminal.Settings().c_lflag & ECHO);
  EXPECT_FALSE(fs::exists(key + ".pem"));
  EXPECT_FALSE(fs::exists(key + ".pub"));
}

TEST(SealCommands, AJobSealedFromItsFolderVerifiesWhereItsKeyIsTrusted) {
  testing::TempDir dir;
  JobFolder folder(dir);
  const std::string key = (dir.Path() / "k").string();
  ASSERT_EQ(Cli(dir, "keygen --no-passphrase -o " + Quoted(key)).exitCode, 0);
  const fs::path package = dir.Path() / "out" / "line3.ojob";
  fs::create_directories(package.parent_path());
  Outcome r = Cli(dir, "seal --job " + Quoted(folder.job.string()) + " --key " + Quoted(key + ".pem") +
                       " -o " + Quoted(package.string()) +
                       " --not-before 2000-01-01T00:00:00Z --not-after 2999-12-31T23:59:59Z "
                       "--quota 250");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("line3.job and 2 data files"), std::string::npos) << r.out;

  const fs::path config = dir.Path() / "config";
  r = Cli(dir, "verify " + Quoted(package.string()), config);
  EXPECT_EQ(r.exitCode, 2) << "no key trusted yet";
  EXPECT_NE(r.err.find("unknown key"), std::string::npos) << r.err;
  fs::create_directories(config / "ordevan/trusted-keys");
  fs::copy_file(key + ".pub", config / "ordevan/trusted-keys/k.pub");
  r = Cli(dir, "verify " + Quoted(package.string()), config);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("data file: images/app.hex (1000 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data file: boot image.bin (64 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("valid: from 2000-01-01T00:00:00Z until 2999-12-31T23:59:59Z"),
            std::string::npos);
  EXPECT_NE(r.out.find("quota: 250 passing parts"), std::string::npos);

  // What a station takes from it is the sealed bytes, whatever lies beside the job now.
  Write(dir.Path() / "jobs/images/app.hex", Pattern(1000, 5));
  const job::TrustStore trust = job::LoadTrustedKeys({(config / "ordevan/trusted-keys").string()});
  const job::SealedJobRead read =
      job::ReadSealedJob(package.string(), trust, int64_t(std::time(nullptr)));
  ASSERT_TRUE(read.job) << read.refusal->why;
  const auto app = read.job->DataFile("./images/app.hex");
  ASSERT_TRUE(app);
  EXPECT_TRUE(std::equal(app->begin(), app->end(), folder.app.begin(), folder.app.end()));
  EXPECT_EQ(read.job->JobText(), testing::ReadAll(folder.job));
}

TEST(SealCommands, AJobWhoseFilesCannotTravelWithItIsNotSealed) {
  testing::TempDir dir;
  JobFolder folder(dir);
  const std::string key = (dir.Path() / "k").string();
  ASSERT_EQ(Cli(dir, "keygen --no-passphrase -o " + Quoted(key)).exitCode, 0);
  Write(dir.Path() / "app.hex", "x");
  const std::pair<std::string, std::string> jobs[] = {
      {"connect\nopen ../app.hex\n", "under the job's folder"},
      {"connect\nopen " + (dir.Path() / "app.hex").string() + "\n", "under the job's folder"},
      {"connect\nopen images/none.hex\n", "cannot read the data file"},
      {"connect\nfrobnicate\n", "line 2"},
  };
  for (const auto& [text, reason] : jobs) {
    Write(folder.job, text);
    const Outcome r = Cli(dir, "seal --job " + Quoted(folder.job.string()) + " --key " +
                               Quoted(key + ".pem") + " -o " +
                               Quoted((dir.Path() / "x.ojob").string()));
    EXPECT_EQ(r.exitCode, 2) << text;
    EXPECT_NE(r.err.find(reason), std::string::npos) << text << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "x.ojob")) << text;
  }
}

TEST(SealCommands, EveryRefusalIsAUsageErrorNamingWhatFailed) {
  testing::TempDir dir;
  const int64_t now = int64_t(std::time(nullptr));
  const platform::Ed25519PrivateKey key = NewKey(), other = NewKey();
  const fs::path config = dir.Path() / "config";
  Write(config / "ordevan/trusted-keys/plant.pub",
        job::TrustedKeyFileText(key.PublicKey(), {"sealed-jobs"}, "plant"));
  Write(config / "ordevan/trusted-keys/lab.pub",
        job::TrustedKeyFileText(other.PublicKey(), {"firmware"}, "lab"));
  SealedFiles files;
  const Bytes good = Seal(Request(files, now), key);
  Write(dir.Path() / "good.ojob", good);
  ASSERT_EQ(Cli(dir, "verify " + Quoted((dir.Path() / "good.ojob").string()), config).exitCode, 0);
  for (const BadPackage& bad : BadPackages(now, 6 * 3600)) {
    const fs::path path = dir.Path() / "bad.ojob";
    Write(path, bad.make(good, key, other));
    const Outcome r = Cli(dir, "verify " + Quoted(path.string()), config);
    EXPECT_EQ(r.exitCode, 2) << bad.what;
    EXPECT_NE(r.err.find("refused: "), std::string::npos) << bad.what << ": " << r.err;
    EXPECT_NE(r.err.find(bad.reason), std::string::npos) << bad.what << ": " << r.err;
  }
  // A sample of flipped bytes across the whole file.
  for (std::size_t at = 0; at < good.size(); at += good.size() / 7) {
    Bytes flipped = good;
    flipped[at] ^= 0x01;
    Write(dir.Path() / "flipped.ojob", flipped);
    EXPECT_EQ(Cli(dir, "verify " + Quoted((dir.Path() / "flipped.ojob").string()), config).exitCode,
              2)
        << "byte " << at;
  }
  const Outcome missing = Cli(dir, "verify " + Quoted((dir.Path() / "none.ojob").string()), config);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read the sealed job"), std::string::npos) << missing.err;
}

TEST(SealCommands, RequireSealedJobsRefusesAPlainJobFile) {
  testing::TempDir dir;
  JobFolder folder(dir);
  Write(dir.Path() / "ordevan.conf", "require-sealed-jobs = yes\n");
  const std::string common = "--data-dir " + Quoted(dir.Path().string()) +
                             " --ports /dev/null/none --job " + Quoted(folder.job.string());
  Outcome r = Cli(dir, "--config " + Quoted((dir.Path() / "ordevan.conf").string()) + " " + common);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("a plain job file, and require-sealed-jobs is set"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "ordevan.lock")) << "refused before the console started";
  r = Cli(dir, "--config " + Quoted((dir.Path() / "ordevan.conf").string()) + " --dry-run " + common);
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace ordevan::jobtest
