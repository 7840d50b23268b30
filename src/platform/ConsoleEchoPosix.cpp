#include "platform/ConsoleEcho.h"

namespace ordevan::platform {

EchoOff::EchoOff(TerminalHandle terminal) {
  terminal_ = tcgetattr(terminal, &saved_.mode) == 0;
  if (terminal_) saved_.fd = terminal;
}

bool EchoOff::SwitchOff() {
  if (!terminal_ || active_) return active_;
  termios quiet = saved_.mode;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  // TCSAFLUSH: what was typed ahead of the prompt is not taken as the password.
  active_ = tcsetattr(saved_.fd, TCSAFLUSH, &quiet) == 0;
  return active_;
}

void EchoOff::Restore() {
  if (!active_) return;
  tcsetattr(saved_.fd, TCSAFLUSH, &saved_.mode);
  active_ = false;
}

void RestoreTerminal(const SavedTerminal& saved) {
  if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.mode);
}

}  // namespace ordevan::platform
