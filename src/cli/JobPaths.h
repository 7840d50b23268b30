#pragma once
// A job file carries its data files with it: a file named in a step of the job is found from
// the job file's own folder, wherever the job is run from.
#include <string>
#include <vector>

namespace ordevan::cli {

struct StepSpec;

// Whether argument `index` of the step names a file (its usage calls it FILE).
bool IsFileArgument(const StepSpec& spec, std::size_t index);

// `words` is one step of the job file at `jobFile`: its relative file arguments become paths
// from the job file's folder.
void ResolveFileArguments(const std::string& jobFile, std::vector<std::string>& words);

}  // namespace ordevan::cli
