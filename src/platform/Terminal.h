#pragma once
// The operator's terminal, for prompts: which descriptors are one, a wait for input that a
// stop request can cut short, and the terminal itself apart from redirected standard streams
// (/dev/tty on POSIX, the console's CONIN$ and CONOUT$ on Windows).
#include <cstdlib>
#include <string_view>

#include "platform/ConsoleEcho.h"

namespace ordevan::platform {

bool IsTerminalFd(int fd);

// A terminal that takes escape sequences (a progress bar redrawn in place): not a file or a
// pipe, and not a terminal that says TERM=dumb.
inline bool TakesEscapes(int fd) {
  const char* term = std::getenv("TERM");
  return IsTerminalFd(fd) && !(term && std::string_view(term) == "dumb");
}

// Waits at most `waitMs` for input on `fd`: 1 when a read will not wait (input, its end or an
// error), 0 when none came in that time (or a signal cut the wait short), -1 when it cannot
// wait. On a Windows console a key pressed counts as input; the read then waits for Enter.
int WaitForInput(int fd, int waitMs);

struct TerminalFds {
  int input = -1;
  int output = -1;  // the same descriptor as `input` on POSIX
};
// Both -1 when this process has no terminal.
TerminalFds OpenTerminal();
void CloseTerminal(TerminalFds& terminal);

// What EchoOff takes for the terminal behind `fd`.
TerminalHandle TerminalHandleOf(int fd);

}  // namespace ordevan::platform
