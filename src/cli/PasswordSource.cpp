/*
 * Gets passwords for the steps of a run from one of three places: the password file, standard
 * input when it is not a terminal, or a prompt without echo. With a file, Load has to succeed
 * before Take can hand anything out, PasswordFileProblem can check its lines against the steps
 * beforehand, and Changed keeps the held lines in step with the unit. All three places are read
 * through ReadLine, which tells a complete line, the end of input, an over-long line, an error and
 * a stop request apart. Strings that hold a password get their full room before they are filled,
 * so that wiping them reaches the characters.
 */
#include "cli/PasswordSource.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "access/Secret.h"
#include "console/Console.h"
#include "station/Signals.h"
#include "platform/ConsoleEcho.h"
#include "platform/FileCalls.h"
#include "platform/Terminal.h"

namespace ordevan::cli {
namespace {

constexpr int kStandardInput = 0;

enum class LineRead { kLine, kEnd, kTooLong, kError, kStopped };

// One line from `fd`, a byte at a time so nothing past the line end is taken and no buffer but
// `line` (reserved up front, so it never moves) keeps a character. With `stop`, waits in short
// steps and gives up when it is set.
LineRead ReadLine(int fd, std::string& line, const std::atomic<bool>* stop) {
  line.clear();
  line.reserve(PasswordSource::kMaxLine + 1);
  uint8_t byte[1] = {0};
  struct WipeByte {
    uint8_t (&b)[1];
    ~WipeByte() { WipeBytes(b); }
  } wipe{byte};
  for (;;) {
    // A signal that lands just before a blocking read would go unnoticed until the next byte.
    // Waiting in steps of 100 brings the loop back to look at the flag, and a stop wins over input
    // that is already there.
    if (stop) {
      const int ready = platform::WaitForInput(fd, 100);
      if (stop->load()) return LineRead::kStopped;
      if (ready == 0) continue;
      if (ready < 0) return LineRead::kError;
    }
    const long long n = platform::ReadFd(fd, byte, 1);
    if (n < 0 && errno == EINTR) {
      if (stop && stop->load()) return LineRead::kStopped;
      continue;
    }
    if (n < 0) return LineRead::kError;
    // What was read so far stays in `line`; the callers accept it as a last line without a line
    // end when it is not empty.
    if (n == 0) return LineRead::kEnd;
    if (byte[0] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return LineRead::kLine;
    }
    // Tested before the byte is added, so the string stays within the room reserved above and is
    // not moved.
    if (line.size() == PasswordSource::kMaxLine) return LineRead::kTooLong;
    line.push_back(char(byte[0]));
  }
}

std::string TooLong(const std::string& where) {
  return where + " holds a line longer than " + std::to_string(PasswordSource::kMaxLine) +
         " characters; no password the unit takes is that long";
}

// A prompt on the terminal with echo off, put back on every way out (a second signal puts it
// back too). The answer goes straight into `answer`.
bool AskWithoutEcho(const std::string& prompt, const std::atomic<bool>* stop, std::string& answer,
                    std::string& error, bool& usage) {
  platform::TerminalFds terminal = platform::OpenTerminal();
  if (terminal.input < 0) {
    error = "no password given (no terminal to ask on)";
    return false;
  }
  platform::EchoOff quiet(platform::TerminalHandleOf(terminal.input));
  if (quiet.IsTerminal()) {
    // The saved settings are handed over before echo goes off, so a signal in between already
    // finds what to put back. On the way out the order is reversed for the same reason.
    station::TerminalChanged(quiet.Saved());
    quiet.SwitchOff();
  }
  const std::string text = prompt + ": ";
  platform::WriteFd(terminal.output, text.data(), text.size());
  const LineRead got = ReadLine(terminal.input, answer, stop);
  if (quiet.IsTerminal()) {
    quiet.Restore();
    station::TerminalRestored();
  }
  platform::WriteFd(terminal.output, "\n", 1);
  platform::CloseTerminal(terminal);
  if (got == LineRead::kLine || (got == LineRead::kEnd && !answer.empty())) return true;
  WipeSecret(answer);
  switch (got) {
    case LineRead::kStopped: error = "stopped at the password prompt"; break;
    case LineRead::kTooLong:
      error = TooLong("the answer");
      usage = true;
      break;
    default: error = "no password given"; break;
  }
  return false;
}

}  // namespace

bool PasswordSource::Load(std::string& error) {
  if (!file_) return true;
  // A second Load starts from nothing; lines of an earlier one are wiped first.
  Forget();
  // "-": standard input, read as the file would be and left open.
  const bool standardInput = *file_ == "-";
  const std::string name = standardInput ? "standard input" : "the password file " + *file_;
  if (standardInput && platform::IsTerminalFd(kStandardInput)) {
    // Read from there, the passwords would show as they are typed.
    error = "--password-file -: standard input is a terminal; without --password-file each "
            "step asks for its password without echo";
    return false;
  }
  const int fd = standardInput ? kStandardInput : platform::OpenFd(*file_, platform::kOpenRead);
  if (fd < 0) {
    error = name + " is missing or empty";
    return false;
  }
  const auto close = [&] {
    if (!standardInput) platform::CloseFd(fd);
  };
  // Room for both lines at once, so adding the second does not move the first and leave its
  // characters behind.
  lines_.reserve(2);
  bool readAny = false;
  for (int i = 0; i < 2; ++i) {
    lines_.emplace_back();
    const LineRead got = ReadLine(fd, lines_.back(), nullptr);
    if (got == LineRead::kTooLong) {
      close();
      Forget();
      error = TooLong(name);
      return false;
    }
    if (got == LineRead::kError) {
      close();
      Forget();
      error = "cannot read " + name;
      return false;
    }
    // A file holding just a line end counts as read and gives one empty password; a file of no
    // bytes does not. Lines after the second are not looked at.
    readAny = readAny || got == LineRead::kLine || !lines_.back().empty();
    if (got == LineRead::kEnd) {
      if (lines_.back().empty()) lines_.pop_back();
      break;
    }
  }
  close();
  if (!readAny) {
    Forget();
    error = name + " is missing or empty";
    return false;
  }
  loaded_ = true;
  return true;
}

std::optional<std::vector<std::string>> PasswordSource::Take(int count,
                                                             const std::vector<std::string>& prompts,
                                                             std::string& error, bool& usage) {
  usage = false;
  std::optional<std::vector<std::string>> out(std::in_place);
  // Room for all of them up front: a vector that grows moves its strings, and a short string
  // moved leaves its characters behind.
  out->reserve(std::size_t(count));
  auto fail = [&]() -> std::optional<std::vector<std::string>> {
    for (auto& p : *out) WipeSecret(p);
    return std::nullopt;
  };
  if (file_) {
    if (!loaded_ || int(lines_.size()) < count) {
      error = count == 2 ? "the password file needs the current and the new password on two lines"
                         : "the password file is empty";
      return fail();
    }
    for (int i = 0; i < count; ++i) {
      out->emplace_back();
      // The copy gets its full room first, as the lines read from input do.
      out->back().reserve(kMaxLine + 1);
      out->back().assign(lines_[std::size_t(i)]);
    }
    return out;
  }
  if (!platform::IsTerminalFd(kStandardInput)) {
    for (int i = 0; i < count; ++i) {
      out->emplace_back();
      const LineRead got = ReadLine(kStandardInput, out->back(), stop_);
      if (got == LineRead::kTooLong) {
        error = TooLong("standard input");
        usage = true;
        return fail();
      }
      if (got == LineRead::kStopped) {
        error = "stopped while reading a password from standard input";
        return fail();
      }
      // An empty line is accepted as an empty password; the end of input without a character is
      // not.
      if (got != LineRead::kLine && !(got == LineRead::kEnd && !out->back().empty())) {
        error = "no password on standard input";
        return fail();
      }
    }
    return out;
  }
  for (int i = 0; i < count; ++i) {
    out->emplace_back();
    const std::string& prompt = i < int(prompts.size()) ? prompts[std::size_t(i)] : "Password";
    if (!AskWithoutEcho(prompt, stop_, out->back(), error, usage)) return fail();
  }
  return out;
}

void PasswordSource::Changed(const std::string& next) {
  if (!file_ || !loaded_ || lines_.empty()) return;
  // Cut at kMaxLine so the new text fits the room the line already has. A later change-password
  // then gets this as its current password.
  lines_[0].assign(next, 0, kMaxLine);
}

void PasswordSource::Forget() {
  for (std::string& line : lines_) WipeSecret(line);
  lines_.clear();
  loaded_ = false;
}

std::optional<std::string> PasswordFileProblem(const std::vector<job::Step>& steps,
                                               const std::vector<std::string>& lines) {
  // The password each step will send as the unit's: line 1, until a change-password sets line 2.
  std::size_t current = 0;
  for (const job::Step& step : steps) {
    const std::vector<std::size_t>& limits = step.spec->passwordLimits;
    for (std::size_t i = 0; i < limits.size(); ++i) {
      const std::size_t line = i == 0 ? current : 1;
      if (line >= lines.size()) {
        return std::string(step.spec->name) + " needs the new password on line 2 of the password file";
      }
      if (lines[line].size() > limits[i]) {
        return FormatText("line %zu of the password file is longer than the %zu characters the "
                          "unit takes for %s",
                          line + 1, limits[i], std::string(step.spec->name).c_str());
      }
    }
    // Two limits mark a step that sets a new password. This mirrors what Changed does to the held
    // lines during the run.
    if (limits.size() == 2) current = 1;
  }
  return std::nullopt;
}

}  // namespace ordevan::cli
