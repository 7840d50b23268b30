#pragma once
// ordevan-cli keygen, seal and verify: making a signing key, sealing a job with its data files
// into one signed package, and checking a package as a station would before it runs it.
#include <optional>

namespace ordevan::cli {

// The exit code when argv[1] is one of these commands; nothing when it is not.
std::optional<int> RunSealCommand(int argc, char** argv, const char* version);

// Their part of --help.
const char* SealCommandsHelp();

}  // namespace ordevan::cli
