#include <windows.h>
#include <io.h>

#include <csignal>

#include "platform/StopSignals.h"

namespace ordevan::platform {
namespace {

StopHandler gStop = nullptr;  // set before the handler that calls it

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      gStop(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gStop(SIGTERM);
      // Returning from a close event ends the process at once: give the run its safe point.
      if (event != CTRL_BREAK_EVENT) Sleep(INFINITE);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void WriteToErrors(const char* text, std::size_t length) { _write(2, text, unsigned(length)); }

void EndNow(int exitCode) { ExitProcess(UINT(exitCode)); }

bool ErrorsOnTerminal() { return _isatty(2) != 0; }

void InstallStopHandler(StopHandler handler) {
  gStop = handler;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

// No hang-up to ask for a reopened log: a rotating tool on Windows renames, and the file is
// opened with delete sharing, so the console simply goes on in the renamed file.
void InstallReopenHandler(ReopenHandler) {}

// A closed pipe is a failed write on Windows already.
void IgnoreBrokenPipe() {}

// No signal for a file grown too large either: the write fails.
void IgnoreFileSizeSignal() {}

}  // namespace ordevan::platform
