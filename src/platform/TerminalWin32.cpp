/*
 * Wraps the console's handles in C runtime descriptors, and turns a descriptor back into its
 * handle for the Win32 calls. How WaitForInput waits depends on the kind of handle behind the
 * descriptor.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/Terminal.h"

namespace ordevan::platform {
namespace {

int OpenConsole(const wchar_t* name, int how) {
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), how | _O_BINARY);
  // Once wrapped, the handle belongs to the descriptor and _close closes both; only a failed wrap
  // leaves it to be closed here.
  if (fd < 0) CloseHandle(h);
  return fd;
}

}  // namespace

bool IsTerminalFd(int fd) {
  DWORD mode = 0;
  // _isatty accepts any character device, NUL included; GetConsoleMode succeeds only for a
  // console.
  return _isatty(fd) != 0 && GetConsoleMode(TerminalHandleOf(fd), &mode) != 0;
}

int WaitForInput(int fd, int waitMs) {
  const HANDLE h = TerminalHandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      if (!GetConsoleMode(h, &mode)) return 1;  // a character device such as NUL
      return WaitForSingleObject(h, DWORD(waitMs)) == WAIT_OBJECT_0 ? 1 : 0;
    }
    case FILE_TYPE_PIPE: {
      // A pipe cannot be waited on: look in short steps.
      for (int waited = 0;; waited += 10) {
        DWORD available = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return 1;  // closed
        if (available > 0) return 1;
        if (waited >= waitMs) return 0;
        Sleep(10);
      }
    }
    default:
      return 1;  // a file is always ready
  }
}

TerminalFds OpenTerminal() {
  TerminalFds terminal;
  terminal.input = OpenConsole(L"CONIN$", _O_RDONLY);
  terminal.output = OpenConsole(L"CONOUT$", _O_WRONLY);
  // A terminal is returned whole or not at all: the half that did open is closed and both fields
  // go back to -1.
  if (terminal.input < 0 || terminal.output < 0) CloseTerminal(terminal);
  return terminal;
}

void CloseTerminal(TerminalFds& terminal) {
  if (terminal.input >= 0) _close(terminal.input);
  if (terminal.output >= 0) _close(terminal.output);
  terminal = {};
}

TerminalHandle TerminalHandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace ordevan::platform
