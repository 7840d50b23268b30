// File > Open Job with a sealed job: verified as the headless front end verifies it, its image
// taken from the package; under require-sealed-jobs a plain job file is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "SimWindowFixture.h"
#include "support/FileText.h"
#include "tests/job/SealFixture.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

// Configure runs inside the base SetUp before the window is built, so the key folder is in place
// when the window starts. One generated key does both jobs here: its public half is written there
// as trusted, and the test seals its packages with it.
class SealedJobWindowTest : public SimWindowTest {
 protected:
  void Configure(StartOptions& options) override {
    options.requireSealedJobs = true;
    // The user's trusted keys: this test's own configuration folder.
    home_ = dir_.Path() / "config";
    // The old value is copied into a string at once, because the setenv below may invalidate the
    // pointer getenv returned. An empty optional means the variable was unset, which is not the
    // same as set to nothing.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    oldHome_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // The stream is a temporary, so the key file is flushed and closed when this statement ends,
    // before the window can look for it.
    std::ofstream(Made(home_ / "ordevan/trusted-keys") / "plant.pub")
        << job::TrustedKeyFileText(key_.PublicKey(), {"sealed-jobs"}, "plant");
  }
  // The window goes first, while its configuration folder is still in force; then the process-wide
  // variable gets its old state back, so later tests in the same run are not affected.
  void TearDown() override {
    SimWindowTest::TearDown();
    if (oldHome_) {
      setenv("XDG_CONFIG_HOME", oldHome_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // Missing parents are created too and an existing folder is no error; handing the path back lets
  // a caller build a file name on it in one expression.
  static fs::path Made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }
  // Open Job on `job`; the message box's text, empty when none came up.
  QString OpenJob(const fs::path& job) {
    // The path is captured by value because the handler stays in dialogs_ after this call returns.
    dialogs_.jobFile = [job](QWidget*) {
      return std::optional<QString>(QString::fromStdString(job.string()));
    };
    // It must exist before the click: a message box blocks the menu command, and only the
    // answerer's timer, running in the box's own event loop, closes it.
    ModalAnswerer modals;
    QStringList texts;
    modals.Expect(QStringLiteral("message_box"), KeepText(texts));
    ClickMenuItem(0, command_id::kOpenJob);
    return texts.isEmpty() ? QString() : texts[0];
  }

  platform::Ed25519PrivateKey key_ = jobtest::NewKey();
  fs::path home_;
  std::optional<std::string> oldHome_;
};

// Four opens in one window. The three refusals come first, each checked to leave the settings
// unlocked, so the lock seen at the end can only come from the last package.
TEST_F(SealedJobWindowTest, OpenJobTakesASealedJobAndRefusesAPlainOne) {
  Connect();
  const std::string hex = ordevan::testing::ReadAll(fs::path(ORDEVAN_SOURCE_DIR) / "examples/demo.hex");
  const fs::path jobs = Made(dir_.Path() / "jobs");
  std::ofstream(jobs / "plain.job") << "connect\ndevice S3F94C8\nopen demo.hex\nprogram\n";
  // An Intel HEX file with only its end record, so it holds no data bytes, unlike the image sealed
  // below.
  std::ofstream(jobs / "demo.hex") << ":00000001FF\n";  // beside the package: never read
  const QString plain = OpenJob(jobs / "plain.job");
  EXPECT_TRUE(plain.contains(QStringLiteral("a plain job file, and require-sealed-jobs is set")))
      << plain.toStdString();
  EXPECT_FALSE(Frame().SettingsLocked());

  const std::string text = "connect\ndevice S3F94C8\nopen demo.hex\nexpect-checksum FE00\nprogram\n";
  // Job text and image are passed as pointer and length into `text` and `hex`, so both strings
  // must stay alive and unchanged through every Seal call below.
  job::SealRequest r;
  r.jobName = "line3.job";
  r.jobText = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  r.files = {{"demo.hex", {reinterpret_cast<const uint8_t*>(hex.data()), hex.size()}}};
  r.consoleVersion = "1.22.0";
  r.sealedAt = int64_t(std::time(nullptr));
  r.notAfter = r.sealedAt - 1;  // expired: refused, nothing applied
  jobtest::Bytes package = jobtest::Seal(r, key_);
  std::ofstream(jobs / "line3.ojob", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  const QString expired = OpenJob(jobs / "line3.ojob");
  EXPECT_TRUE(expired.contains(QStringLiteral("the sealed job is refused: ")) &&
              expired.contains(QStringLiteral("expired")))
      << expired.toStdString();
  EXPECT_FALSE(Frame().SettingsLocked());

  // Only a station counts a quota's parts.
  r.notAfter = r.sealedAt + 3600;
  // With the time limit now an hour ahead, the quota is the one thing left to refuse.
  r.quota = 80;
  package = jobtest::Seal(r, key_);
  std::ofstream(jobs / "line3.ojob", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  const QString counted = OpenJob(jobs / "line3.ojob");
  EXPECT_TRUE(counted.contains(QStringLiteral("a sealed job with a quota runs on a station only")))
      << counted.toStdString();
  EXPECT_FALSE(Frame().SettingsLocked());

  // Without the quota, and still within its hour, the same request is accepted.
  r.quota.reset();
  package = jobtest::Seal(r, key_);
  std::ofstream(jobs / "line3.ojob", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  const QString opened = OpenJob(jobs / "line3.ojob");
  EXPECT_TRUE(opened.isEmpty()) << opened.toStdString();
  EXPECT_TRUE(Frame().SettingsLocked());
  // The title takes the package's file name, line3.ojob, not the jobName line3.job sealed inside.
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("line3.ojob - Ordevan"));
  EXPECT_EQ(EditText(ctl::kChecksum), "FE00") << "the sealed image, not the file beside it";
}

}  // namespace
}  // namespace ordevan::ui::testing
