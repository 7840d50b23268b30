// File Open on a disk that takes no more: the headless front end run with a file size limit,
// so the image's write fails as it would on a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "ImageTestSupport.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CliRun;
using testing::RunCli;
using testing::ReadFile;
using testing::Record;
using testing::WriteFile;

constexpr rlim_t kFileSizeLimit = 16 * 1024;

TEST(FileOpenWriteFailure, TheOperatorLearnsWhyAndTheEarlierImageStays) {
  std::string hex;
  for (uint32_t a = 0; a < 0x8000; a += 16) hex += Record(0, uint16_t(a), Bytes(16, uint8_t(a))) + "\r\n";
  hex += ":00000001FF\r\n";
  const struct {
    const char* name;
    std::vector<uint8_t> content;
  } cases[] = {
      {"binary", Bytes(64 * 1024, 3)},
      {"Intel hex", std::vector<uint8_t>(hex.begin(), hex.end())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordevan::testing::TempDir dir;
    const fs::path data = dir.Path() / "data";
    const fs::path outputs = dir.Path() / "outputs";
    fs::create_directories(data);
    fs::create_directories(outputs);
    const fs::path image = data / "corvexa.bin";
    WriteFile(image, std::string("the earlier image"));
    const fs::path source = dir.Path() / "source.dat";
    WriteFile(source, c.content);

    const CliRun run = RunCli({"--data-dir", data.string(), "open", source.string()}, outputs, kFileSizeLimit);

    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("File Conversion..\nError!!"), std::string::npos) << run.out;
    // The log line stays as it was; the system's reason comes beside it.
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[error]"), std::string::npos) << run.err;
    const std::string earlier = "the earlier image";
    EXPECT_EQ(ReadFile(image), std::vector<uint8_t>(earlier.begin(), earlier.end()));
    // Nothing half-written left beside the image (the directory's lock file belongs there).
    for (const auto& e : fs::directory_iterator(data)) {
      if (e.path().filename() == "ordevan.lock") continue;
      EXPECT_EQ(e.path().extension(), ".bin") << "left behind: " << e.path();
    }
  }
}

}  // namespace
}  // namespace ordevan
