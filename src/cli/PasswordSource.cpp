#include "cli/PasswordSource.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "access/Secret.h"

namespace ordevan::cli {
namespace {

void StripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// A prompt on the terminal with echo off, restored on every way out.
std::optional<std::string> AskWithoutEcho(const std::string& prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return std::nullopt;
  const int fd = fileno(tty);
  termios saved{};
  const bool haveTerm = tcgetattr(fd, &saved) == 0;
  if (haveTerm) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fprintf(tty, "%s: ", prompt.c_str());
  std::fflush(tty);
  std::string line;
  char buf[128];
  bool ok = false;
  while (std::fgets(buf, sizeof buf, tty)) {
    line += buf;
    WipeBytes(std::span(reinterpret_cast<uint8_t*>(buf), sizeof buf));
    if (!line.empty() && line.back() == '\n') {
      ok = true;
      break;
    }
  }
  if (haveTerm) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!ok && line.empty()) return std::nullopt;
  StripLineEnd(line);
  return line;
}

}  // namespace

std::optional<std::vector<std::string>> PasswordSource::Take(int count,
                                                             const std::vector<std::string>& prompts,
                                                             std::string& error) {
  std::vector<std::string> out;
  if (file_) {
    std::ifstream in(*file_);
    if (!in) {
      error = "cannot read the password file " + *file_;
      return std::nullopt;
    }
    for (int i = 0; i < count; ++i) {
      std::string line;
      if (!std::getline(in, line)) {
        error = count == 2 ? "the password file needs the current and the new password on two lines"
                           : "the password file is empty";
        for (auto& p : out) WipeSecret(p);
        return std::nullopt;
      }
      StripLineEnd(line);
      out.push_back(std::move(line));
    }
    return out;
  }
  if (!isatty(STDIN_FILENO)) {
    for (int i = 0; i < count; ++i) {
      std::string line;
      if (!std::getline(std::cin, line)) {
        error = "no password on standard input";
        for (auto& p : out) WipeSecret(p);
        return std::nullopt;
      }
      StripLineEnd(line);
      out.push_back(std::move(line));
    }
    return out;
  }
  for (int i = 0; i < count; ++i) {
    auto answer = AskWithoutEcho(i < int(prompts.size()) ? prompts[std::size_t(i)] : "Password");
    if (!answer) {
      error = "no password given";
      for (auto& p : out) WipeSecret(p);
      return std::nullopt;
    }
    out.push_back(std::move(*answer));
  }
  return out;
}

}  // namespace ordevan::cli
