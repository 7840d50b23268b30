// A job loaded to run: a sealed job's steps open its data files' private copies, and only the
// bytes it sealed; a plain job file under require-sealed-jobs is refused.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "job/JobLoad.h"
#include "job/Session.h"
#include "job/StepTable.h"
#include "support/FakeClock.h"
#include "support/MemoryUi.h"
#include "support/TempDir.h"
#include "tests/job/SealFixture.h"

namespace ordevan::jobtest {
namespace {

namespace fs = std::filesystem;

struct Loaded {
  testing::TempDir dir;
  platform::Ed25519PrivateKey key = NewKey();
  SealedFiles files;
  job::JobLoadRules rules;
  job::LoadedJob job;
  std::string error;

  Loaded() {
    const fs::path keys = dir.Path() / "keys";
    fs::create_directories(keys);
    std::ofstream(keys / "plant.pub") << job::TrustedKeyFileText(key.PublicKey(), {"sealed-jobs"}, "");
    rules.trustedKeyFolders = {keys.string()};
    rules.now = kNow;
    const Bytes package = Seal(Request(files), key);
    std::ofstream(dir.Path() / "line3.ojob", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  }
  bool Load() { return job::LoadJob((dir.Path() / "line3.ojob").string(), rules, job, error); }
};

TEST(JobLoad, ASealedJobsStepsOpenOnlyTheSealedBytes) {
  Loaded l;
  ASSERT_TRUE(l.Load()) << l.error;
  ASSERT_TRUE(l.job.sealed);
  ASSERT_EQ(l.job.sealed->files.size(), 2u);
  std::vector<job::Step> steps;
  ASSERT_TRUE(job::ParseSteps(l.job.tokens, steps, l.error)) << l.error;
  // "open images/app.hex" and "open ./images/../boot loader.bin" name the copies.
  std::vector<std::string> opened;
  for (const job::Step& s : steps) {
    if (s.spec->name == "open") opened.push_back(s.args[0]);
  }
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "app.hex");
  EXPECT_EQ(fs::path(opened[1]).filename(), "boot loader.bin");

  testing::FakeClock clock;
  MemoryUi ui;
  testing::TempDir program;
  Console console{ui, clock, ConsoleOptions{{}, program.WithSeparator(), {}}};
  OnInitialUpdate(console);
  job::Session session(console);
  session.sealed = l.job.sealed.get();
  const job::StepSpec& open = *job::FindStep("open");
  EXPECT_EQ(job::RunStep(session, {&open, {opened[0]}}).outcome, Verdict::kOk);
  EXPECT_EQ(console.Unit().image.sourceSha256, l.job.sealed->files[0].sha256);

  // A copy changed after the package was verified is refused, and nothing stays loaded.
  {
    std::fstream copy(opened[0], std::ios::in | std::ios::out | std::ios::binary);
    copy.seekp(10);
    copy.put('\x55');
  }
  job::StepResult r = job::RunStep(session, {&open, {opened[0]}});
  EXPECT_EQ(r.outcome, Verdict::kFailed);
  EXPECT_NE(r.detail.find("is not the sealed one"), std::string::npos) << r.detail;
  EXPECT_TRUE(console.Unit().image.imageFilePath.empty());
  // A file the package does not hold is never opened for it.
  r = job::RunStep(session, {&open, {(l.dir.Path() / "line3.ojob").string()}});
  EXPECT_EQ(r.outcome, Verdict::kFailed);
  EXPECT_NE(r.detail.find("is not one the sealed job holds"), std::string::npos) << r.detail;

  // The copies go with the last holder of the job.
  const std::string folder = fs::path(opened[0]).parent_path().string();
  l.job = {};
  EXPECT_FALSE(fs::exists(folder));
}

TEST(JobLoad, RefusalsNameWhatFailed) {
  Loaded l;
  l.rules.now = kNow + 2 * 86400;
  EXPECT_FALSE(l.Load());
  EXPECT_NE(l.error.find("the sealed job is refused: "), std::string::npos) << l.error;
  EXPECT_NE(l.error.find("expired"), std::string::npos) << l.error;
  const fs::path plain = l.dir.Path() / "plain.job";
  std::ofstream(plain) << "connect\n";
  l.rules.requireSealed = true;
  EXPECT_FALSE(job::LoadJob(plain.string(), l.rules, l.job, l.error));
  EXPECT_NE(l.error.find("a plain job file, and require-sealed-jobs is set"), std::string::npos);
  l.rules.requireSealed = false;
  EXPECT_TRUE(job::LoadJob(plain.string(), l.rules, l.job, l.error)) << l.error;
  EXPECT_FALSE(l.job.sealed);
  EXPECT_EQ(l.job.tokens, std::vector<std::string>{"connect"});
}

}  // namespace
}  // namespace ordevan::jobtest
