#include "job/JobLoad.h"

#include <filesystem>

#include "job/JobFile.h"
#include "job/JobPaths.h"
#include "job/StepTable.h"
#include "job/TrustedKeys.h"

namespace ordevan::job {
namespace {

bool LoadSealedJob(const std::string& path, const JobLoadRules& rules, LoadedJob& loaded,
                   std::string& error) {
  SealedJobRead read = ReadSealedJob(path, LoadTrustedKeys(rules.trustedKeyFolders), rules.now);
  if (!read.job) {
    error = path + ": the sealed job is refused: " + read.refusal->why;
    return false;
  }
  auto run = std::make_shared<SealedRun>(std::move(*read.job));
  const SealedJob& sealed = run->job;
  std::vector<std::string> tokens;
  if (!ParseJobText(sealed.JobText(), path + " (" + sealed.JobName() + ")", tokens, error)) {
    return false;
  }
  std::vector<Step> steps;
  if (!ParseSteps(tokens, steps, error)) {
    error = "job file " + path + " (" + sealed.JobName() + "): " + error;
    return false;
  }
  // Each file a step names is opened from its private copy, made once per file.
  tokens.clear();
  for (Step& step : steps) {
    for (std::size_t i = 0; i < step.args.size(); ++i) {
      if (!IsFileArgument(*step.spec, i)) continue;
      const auto name = PackageFileName(step.args[i]);
      const SealedRun::File* file = nullptr;
      for (const SealedRun::File& f : run->files) {
        if (name && f.name == *name) file = &f;
      }
      if (!file) {
        std::string why;
        std::shared_ptr<PrivateCopy> copy = sealed.CopyDataFile(step.args[i], why);
        if (!copy) {
          error = path + ": " + std::string(step.spec->name) + " " + step.args[i] + ": " + why;
          return false;
        }
        std::string sha256;
        for (const ManifestFile& f : sealed.ManifestOf().files) {
          if (f.name == *name) sha256 = HexText(f.sha256);
        }
        run->files.push_back({copy->Path(), *name, sha256, copy});
        file = &run->files.back();
      }
      step.args[i] = file->path;
    }
    tokens.emplace_back(step.spec->name);
    tokens.insert(tokens.end(), step.args.begin(), step.args.end());
  }
  loaded.tokens = std::move(tokens);
  loaded.name = sealed.JobName();
  loaded.sha256 = HexText(sealed.ManifestOf().job.sha256);
  loaded.sealed = std::move(run);
  return true;
}

}  // namespace

const SealedRun::File* SealedRun::FileAt(const std::string& path) const {
  for (const File& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

bool IsSealedJobPath(const std::string& path) { return path.ends_with(kPackageSuffix); }

bool LoadJob(const std::string& path, const JobLoadRules& rules, LoadedJob& job,
             std::string& error) {
  job = {};
  if (IsSealedJobPath(path)) return LoadSealedJob(path, rules, job, error);
  if (rules.requireSealed) {
    error = path + ": a plain job file, and require-sealed-jobs is set: only sealed jobs (" +
            std::string(kPackageSuffix) + ", made with ordevan-cli seal) run";
    return false;
  }
  if (!ReadJobFile(path, job.tokens, error, &job.sha256)) return false;
  job.name = std::filesystem::path(path).filename().string();
  return true;
}

std::optional<std::string> ExtraStepsProblem(const LoadedJob* job, bool requireSealed) {
  if (job && job->sealed) {
    return "a sealed job runs as it was sealed: no steps may be given beside it";
  }
  if (requireSealed) {
    return job ? "require-sealed-jobs is set: no steps may be given beside the job"
               : "require-sealed-jobs is set: steps given on the command line are no sealed "
                 "job; only sealed jobs (--job NAME" + std::string(kPackageSuffix) + ") run";
  }
  return std::nullopt;
}

}  // namespace ordevan::job
