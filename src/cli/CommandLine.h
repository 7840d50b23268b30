#pragma once
// The headless front end's command line: every option and the steps, as parsed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/SimulatedUnit.h"
#ifdef ORDEVAN_WITH_PUBLISH
#include "publish/PublishCommand.h"
#endif

namespace ordevan::cli {

struct CommandLine {
  std::optional<std::string> ports, dataDir, passwordFile, jobFile, recordFile;
  std::string logFile;
  std::optional<bool> logTimestamps;
  bool simulate = false, json = false, reconnect = false, reuseUnitBuffer = false, attest = false;
  // station, line: --publish (the publish command itself is `publish` below).
  bool publishRecords = false;
  bool noConfig = false, dryRun = false;
  bool quiet = false, verbose = false;
  std::optional<std::string> configFile, maintenance;
  // --simulate-firmware and --simulate-without-fpga.
  SimulatedUnitStart simulatedStart;
  // The steps, or a command and its files: stats, verify-records, station, line, list.
  std::vector<std::string> tokens;
  // station, line
  std::optional<uint64_t> cycles;
  std::optional<std::string> controlPath, lot;
  // The records' names.
  std::optional<std::string> stationName, operatorName, workOrder, product;
  // stats
  std::optional<std::string> statsHtml;
  std::optional<uint64_t> socketLife;
#ifdef ORDEVAN_WITH_PUBLISH
  bool publish = false;
  publish::PublishRequest publishRequest;
#endif
};

// Parses the command line into `line`; an exit code when the run ends here: --help,
// --version, --completion, or a usage error (told on standard error).
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line);

inline constexpr const char* kProgram = "ordevan-cli";

// Why the run cannot go on as asked, on standard error with where the help is (and in --json
// mode as one error object on standard output too); the exit code of a usage error.
int UsageError(const std::string& why);
// A usage error in what the run reads (the configuration, a job file, a password file, the
// program directory): the same, without the pointer to the help.
int InputError(const std::string& why);
// The error object of either: {"schema": ..., "error": "usage", "message": why, "exit_code": 2}.
std::string UsageErrorObject(const std::string& why);

}  // namespace ordevan::cli
