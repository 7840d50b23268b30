/*
 * Opens /dev/tty once for both directions and waits with poll.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Terminal.h"

namespace ordevan::platform {

bool IsTerminalFd(int fd) { return isatty(fd) == 1; }

int WaitForInput(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, waitMs);
  // A signal counts as no input yet, which lets the caller look for a stop request.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready > 0 ? 1 : 0;
}

TerminalFds OpenTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return {fd, fd};
}

void CloseTerminal(TerminalFds& terminal) {
  // Both fields hold the same descriptor, so it is closed only once.
  if (terminal.input >= 0) ::close(terminal.input);
  terminal = {};
}

TerminalHandle TerminalHandleOf(int fd) { return fd; }

}  // namespace ordevan::platform
