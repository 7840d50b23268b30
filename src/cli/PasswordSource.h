#pragma once
// Where the headless front end takes passwords from: never the command line (other users can
// read it), but a file, standard input when it is not a terminal, or a prompt without echo.
#include <optional>
#include <string>
#include <vector>

namespace ordevan::cli {

class PasswordSource {
 public:
  explicit PasswordSource(std::optional<std::string> file) : file_(std::move(file)) {}

  // `count` passwords (1, or 2 for current and new), each without its line end; nothing
  // when they cannot be had (the reason in `error`).
  std::optional<std::vector<std::string>> Take(int count, const std::vector<std::string>& prompts,
                                               std::string& error);

 private:
  std::optional<std::string> file_;
};

}  // namespace ordevan::cli
