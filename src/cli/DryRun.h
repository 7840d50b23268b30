#pragma once
// --dry-run: a job checked without opening a port. The steps that only set up the console run
// for real, in a temporary program directory removed afterwards; the steps that would talk to
// the unit are told, with what Download would send.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Steps.h"

namespace ordevan::cli {

struct DryRunRequest {
  std::vector<std::string> ports;  // what connect would scan
  bool simulate = false;           // --simulate would start a simulated unit and scan it first
  std::optional<std::string> passwordFile;
};

// 0 when every step holds, 2 when one does not (told on `err`); the plan goes to `out`.
int DryRun(const std::vector<Step>& steps, const DryRunRequest& request, std::FILE* out,
           std::FILE* err);
// `list` in a dry run: the ports it would ask, and nothing asked. 0, or 1 when `out` fails.
int DryRunList(const DryRunRequest& request, std::FILE* out, std::FILE* err);

}  // namespace ordevan::cli
