#pragma once
// A job file carries its data files with it: a file named in a step of the job is found from
// the job file's own folder, wherever the job is run from; and its records lie beside it.
#include <string>
#include <vector>

namespace ordevan::job {

struct StepSpec;

// Whether argument `index` of the step names a file (its usage calls it FILE).
bool IsFileArgument(const StepSpec& spec, std::size_t index);

// `words` is one step of the job file at `jobFile`: its relative file arguments become paths
// from the job file's folder.
void ResolveFileArguments(const std::string& jobFile, std::vector<std::string>& words);

// Where a job's cycles are recorded when the station has no record file of its own: beside
// the job, under its name ("line3.job" records to "line3.jsonl").
std::string JobRecordPath(const std::string& jobPath);

}  // namespace ordevan::job
