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

#include "ImageTestSupport.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadFile;
using testing::Record;
using testing::WriteFile;

constexpr rlim_t kFileSizeLimit = 16 * 1024;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// ordevan-cli with `args`, no file it writes growing past kFileSizeLimit; going past it is
// an error of the write (SIGXFSZ ignored), not the end of the process.
CliRun RunLimited(const std::vector<std::string>& args, const fs::path& outputs) {
  const std::string outPath = (outputs / "stdout").string();
  const std::string errPath = (outputs / "stderr").string();
  std::vector<char*> argv;
  std::string program = ORDEVAN_CLI;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  CliRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  const auto out = ReadFile(outPath);
  const auto err = ReadFile(errPath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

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

    const CliRun run = RunLimited({"--data-dir", data.string(), "open", source.string()}, outputs);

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
