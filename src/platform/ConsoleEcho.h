#pragma once
// A password is typed with echo off: on a POSIX terminal through termios, on a Windows console
// through its input mode. What was found is kept so that a signal handler can put it back.
#ifndef _WIN32
#include <termios.h>
#endif

namespace ordevan::platform {

#ifdef _WIN32
using TerminalHandle = void*;  // a console input handle
struct SavedTerminal {
  void* input = nullptr;
  unsigned long mode = 0;
};
#else
using TerminalHandle = int;  // a descriptor of the terminal
struct SavedTerminal {
  int fd = -1;
  termios mode{};
};
#endif

// Echo off on `terminal` between SwitchOff and Restore, and put back on every way out.
// Changes nothing on what is not a terminal (a file or a pipe), and says so.
class EchoOff {
 public:
  // Reads what the terminal is set to; changes nothing yet, so the saved mode can be handed
  // to a signal handler before echo goes.
  explicit EchoOff(TerminalHandle terminal);
  ~EchoOff() { Restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool IsTerminal() const { return terminal_; }
  // What the terminal was set to, when IsTerminal.
  const SavedTerminal& Saved() const { return saved_; }
  bool SwitchOff();
  // Echo is off and has not been put back yet.
  bool Active() const { return active_; }
  void Restore();

 private:
  SavedTerminal saved_;
  bool terminal_ = false;
  bool active_ = false;
};

// Puts back what an EchoOff found. Safe in a signal handler on POSIX.
void RestoreTerminal(const SavedTerminal& saved);

}  // namespace ordevan::platform
