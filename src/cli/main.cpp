// ordevan-cli: the console's handlers for stations without a screen.
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/SealCommands.h"
#include "station/Signals.h"

int main(int argc, char** argv) {
  using namespace ordevan;
  station::IgnoreBrokenPipe();
  station::IgnoreFileSizeLimit();
  if (const auto code = cli::RunSealCommand(argc, argv, ORDEVAN_VERSION)) return *code;
  cli::CommandLine line;
  if (const auto code = cli::ParseCommandLine(argc, argv, line)) return *code;
  if (const auto code = cli::RunRecordsCommand(line)) return *code;
  return cli::RunUnitCommand(line);
}
