#pragma once
// A usage error as every program here tells it: one line naming the program and what is wrong,
// then one line saying where the whole help is, instead of the whole help. CLI11's own parse
// errors go the same way; --help and --version still print through CLI11. Header-only, as the
// help formatter beside it, for each program that parses its options with CLI11.
#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace ordevan {

inline constexpr int kUsageExitCode = 2;

// "see ordevan-cli --help" (a command's own help: "see ordevan-cli seal --help").
inline std::string UsageHint(std::string_view program) {
  return "see " + std::string(program) + " --help";
}

inline void TellUsageError(std::ostream& err, std::string_view program, std::string_view why) {
  err << program << ": " << why << "\n" << UsageHint(program) << "\n" << std::flush;
}

// What ends a parse: --help and --version print and give 0; any other parse error is told as a
// usage error (exit code 2).
inline int TellParseError(const CLI::App& app, const CLI::ParseError& e, std::string_view program,
                          std::ostream& err) {
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
  TellUsageError(err, program, e.what());
  return kUsageExitCode;
}

}  // namespace ordevan
