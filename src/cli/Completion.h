#pragma once
// Shell completion scripts for ordevan-cli, generated from the step table and the program's
// own options, so a new step or option completes without anyone editing a script.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::cli {

struct CompletionOption {
  std::string name;       // "--job"
  bool takesValue = false;
  std::string valueName;  // as --help shows it: "FILE", "DIR", "auto|ask|never", ...
};

// The shells a script is made for.
inline constexpr std::string_view kCompletionShells[] = {"bash", "zsh"};

// The script for `shell`, nothing for a shell not in kCompletionShells.
std::optional<std::string> CompletionScript(std::string_view shell,
                                            const std::vector<CompletionOption>& options);

}  // namespace ordevan::cli
