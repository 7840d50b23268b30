#pragma once
// "-" for standard input, as command-line programs take it: the job (--job -), the password
// file (--password-file -), a data file (open -, open-binary -) and the record files of stats
// and verify-records. Standard input can be read once, so at most one of them names it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "job/Step.h"

namespace ordevan::cli {

inline constexpr std::string_view kStandardInputArgument = "-";
// How messages and records name it.
inline constexpr std::string_view kStandardInputName = "standard input";

inline bool IsStandardInput(std::string_view argument) {
  return argument == kStandardInputArgument;
}

// The largest data file taken from standard input: the largest a sealed job carries.
uint64_t StandardInputDataLimit();

// Why these inputs cannot all be had, when more than one reads standard input (the password
// steps read it too, without --password-file); nothing when they can. `steps` are the parsed
// steps, none yet before the job is read; with `recordFiles` the files after the command (stats,
// verify-records) count too. A station or a line reads its data file by name.
std::optional<std::string> StandardInputConflict(const CommandLine& line,
                                                 const std::vector<job::Step>& steps,
                                                 bool production, bool recordFiles = false);

// Reads standard input to its end, at most `limit` bytes; false, with why, when it holds more
// or cannot be read. The bytes as they are, also on Windows.
bool ReadStandardInput(uint64_t limit, std::string& bytes, std::string& error);

// A private copy of standard input for a data file step: a file "stdin" in a directory of the
// process's own (mode 0700, removed with this), so the file reader, the SHA-256 and the records
// see the very bytes that came in, and the records name it "stdin".
class StandardInputCopy {
 public:
  StandardInputCopy() = default;
  ~StandardInputCopy();
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;

  // Reads standard input whole (at most StandardInputDataLimit bytes) into the copy.
  bool Make(std::string& error);
  // The copy's path; empty before Make.
  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace ordevan::cli
