#pragma once
// The commands of the headless front end that run no job: publish, stats, verify-records and
// list; and the one that runs the steps, a station or a line.
#include <optional>

#include "cli/CommandLine.h"

namespace ordevan::cli {

// publish, stats or verify-records, when the command line names one: its exit code.
std::optional<int> RunRecordsCommand(const CommandLine& line);

// list, station, line, or the steps: the exit code.
int RunUnitCommand(CommandLine& line);

}  // namespace ordevan::cli
