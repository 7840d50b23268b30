#pragma once
// The steps run in order in one session on one console, each shown as it ends; the first that
// fails ends the run. And the same steps in a dry run, which opens no port.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "job/DryRun.h"
#include "job/JobLoad.h"
#include "job/Step.h"

namespace ordevan::cli {

struct StepRun {
  ConsoleOptions console;
  std::optional<std::string> recordFile;
  std::optional<std::string> passwordFile;
  std::string jobSha256;  // of the job file the steps were read from
  std::shared_ptr<const job::SealedRun> sealed;  // a sealed job's package
  std::string standardInputCopy;  // the data file a step names "-" (cli/StandardInput.h)
  bool json = false;
  bool reconnect = false;
  bool quiet = false, verbose = false;
};

// The exit code: 0, or the first failed step's (station/ExitCodes.h), or a signal's.
int RunSteps(const std::vector<job::Step>& steps, const StepRun& run);

// 0 when every step holds, 2 when one does not (told on `err`); the plan goes to `out`.
// With `json` the plan is objects, one a line: {"dry_run": "start"}, one "step" each, and
// "holds" or "refused" last.
int DryRun(const std::vector<job::Step>& steps, const job::DryRunRequest& request,
           const std::optional<std::string>& passwordFile, bool json, std::FILE* out,
           std::FILE* err);
// `list` in a dry run: the ports it would ask, and nothing asked. 0, or 1 when `out` fails.
int DryRunList(const job::DryRunRequest& request, bool json, std::FILE* out, std::FILE* err);

}  // namespace ordevan::cli
