#pragma once
// Where the headless front end takes passwords from: never the command line (other users can
// read it), but a file, standard input when it is not a terminal, or a prompt without echo.
// Everything is read with read(2) into buffers this class wipes: no stream keeps a copy.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "job/Session.h"
#include "job/Step.h"

namespace ordevan::cli {

class PasswordSource final : public job::PasswordSupply {
 public:
  explicit PasswordSource(std::optional<std::string> file) : file_(std::move(file)) {}
  ~PasswordSource() override { Forget(); }
  PasswordSource(const PasswordSource&) = delete;
  PasswordSource& operator=(const PasswordSource&) = delete;

  // A prompt gives up when this is set (a signal asked the run to end).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // Reads the password file, once: its first two lines (the unit's password, and the new one
  // for change-password). False with the reason when it is missing, empty or has a line that
  // is too long. Without a file there is nothing to load.
  bool Load(std::string& error);
  bool HasFile() const { return file_.has_value(); }
  // The file's lines as loaded (at most two), for checks before anything is sent.
  const std::vector<std::string>& FileLines() const { return lines_; }

  // `count` passwords (1, or 2 for current and new), each without its line end. Nothing when
  // they cannot be had: the reason in `error`, and `usage` set when the reason is the text
  // itself (a line longer than kMaxLine).
  std::optional<std::vector<std::string>> Take(int count, const std::vector<std::string>& prompts,
                                               std::string& error, bool& usage) override;

  // The unit took `next` as its password: from the file, later steps give it as the password
  // and as the current one. Standard input and the prompt go on line by line.
  void Changed(const std::string& next) override;

  // Wipes everything held; later takes from the file fail.
  void Forget();

 private:
  std::optional<std::string> file_;
  const std::atomic<bool>* stop_ = nullptr;
  std::vector<std::string> lines_;
  bool loaded_ = false;
};

// What is wrong with the password file's lines for this job's password steps (line 1 for every
// step, line 2 as the new password of change-password, which later steps then use); nothing
// when they fit.
std::optional<std::string> PasswordFileProblem(const std::vector<job::Step>& steps,
                                               const std::vector<std::string>& lines);

}  // namespace ordevan::cli
