#pragma once
// The headless front end run as a process for the image file tests (POSIX): its exit code and
// what it printed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ImageTestSupport.h"

namespace ordevan::testing {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// ordevan-cli with `args`, its outputs kept in `outputs`; with a limit, no file it writes
// grows past it, and going past it is an error of the write (SIGXFSZ ignored), not the end of
// the process.
inline CliRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& outputs,
                     rlim_t fileSizeLimit = RLIM_INFINITY) {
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
    if (fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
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

}  // namespace ordevan::testing
