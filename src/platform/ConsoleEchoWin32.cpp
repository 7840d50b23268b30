#include <windows.h>

#include "platform/ConsoleEcho.h"

namespace ordevan::platform {

EchoOff::EchoOff(TerminalHandle terminal) {
  DWORD mode = 0;
  terminal_ = terminal != nullptr && terminal != INVALID_HANDLE_VALUE &&
              GetConsoleMode(terminal, &mode);
  if (!terminal_) return;
  saved_.input = terminal;
  saved_.mode = mode;
}

bool EchoOff::SwitchOff() {
  if (!terminal_ || active_) return active_;
  // Line input stays on (the console echoes only with it anyway); only the echo goes.
  if (!SetConsoleMode(saved_.input, saved_.mode & ~DWORD(ENABLE_ECHO_INPUT))) return false;
  // What was typed ahead of the prompt is not taken as the password.
  FlushConsoleInputBuffer(saved_.input);
  active_ = true;
  return true;
}

void EchoOff::Restore() {
  if (!active_) return;
  SetConsoleMode(saved_.input, saved_.mode);
  active_ = false;
}

void RestoreTerminal(const SavedTerminal& saved) {
  if (saved.input != nullptr) SetConsoleMode(saved.input, saved.mode);
}

}  // namespace ordevan::platform
