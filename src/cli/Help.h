#pragma once
// What --help says after the options: the steps, the production and records commands, the
// sealed jobs, the files a run reads, the start-up and the exit codes.
#include <string>

namespace ordevan::cli {

std::string HelpFooter();

}  // namespace ordevan::cli
