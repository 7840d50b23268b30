#pragma once
// A job as a front end loads it to run: a plain job file, or a sealed package (NAME.ojob)
// verified whole before anything is sent. A sealed job's data files come from the package
// itself: each lies in a private copy whose path its steps name, and the step that opens it
// confirms that the bytes it read are the sealed ones (job/SealedJob.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/SealedJob.h"

namespace ordevan::job {

// What runs of a sealed job share: the package as verified and its data files' private copies,
// each with the SHA-256 the manifest gives it.
struct SealedRun {
  struct File {
    std::string path;    // the private copy the steps open
    std::string name;    // as the package stores it
    std::string sha256;  // the manifest's, lower-case hexadecimal
    std::shared_ptr<PrivateCopy> copy;
  };

  explicit SealedRun(SealedJob j) : job(std::move(j)) {}
  // The data file whose copy lies at `path`; nothing for any other path.
  const File* FileAt(const std::string& path) const;

  SealedJob job;
  std::vector<File> files;
};

struct JobLoadRules {
  bool requireSealed = false;  // require-sealed-jobs: a plain job file is refused
  std::vector<std::string> trustedKeyFolders;
  int64_t now = 0;  // seconds since 1970, UTC: the time window is checked at it
};

struct LoadedJob {
  std::vector<std::string> tokens;  // the job's steps, for ParseSteps
  std::string name;                 // the job file's name, without a folder
  std::string sha256;               // of the job file's bytes (a sealed job's: its job file's)
  std::shared_ptr<const SealedRun> sealed;  // set for a sealed job
};

// Whether `path` names a sealed job (by its suffix, ".ojob").
bool IsSealedJobPath(const std::string& path);

// Loads the job at `path`; false with `error` naming what failed: a job file that cannot be read
// or parsed, a plain job file under require-sealed-jobs, or a package refused (unknown key, bad
// signature, a file whose hash differs, expired, not yet valid, ...). Every one is a usage error.
bool LoadJob(const std::string& path, const JobLoadRules& rules, LoadedJob& job,
             std::string& error);

// Why steps given beside a job (on the command line) may not run: a sealed job runs as it was
// sealed, and under require-sealed-jobs no step runs that no seal covers. Nothing when they may.
std::optional<std::string> ExtraStepsProblem(const LoadedJob* job, bool requireSealed);

}  // namespace ordevan::job
