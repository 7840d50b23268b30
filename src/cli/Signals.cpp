#include "cli/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ordevan::cli {
namespace {

// Only what a signal handler may touch: lock-free atomics, and a saved terminal written before
// the flag that publishes it.
std::atomic<std::atomic<bool>*> gStop{nullptr};
std::atomic<int> gSignal{0};
std::atomic<std::atomic<bool>*> gReopen{nullptr};
std::atomic<bool> gTerminalSaved{false};
platform::SavedTerminal gSavedTerminal{};
bool gErrorsOnTerminal = false;  // set before the handlers are

void Say(const char* text) {
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (gSignal.compare_exchange_strong(none, signal)) {
    if (std::atomic<bool>* stop = gStop.load()) stop->store(true);
    if (gErrorsOnTerminal) Say("\r\033[K");  // over a progress bar
    Say("ordevan-cli: ");
    Say(StopSignalName(signal));
    Say(": stopping at the next safe point (again to stop at once)\n");
    errno = savedErrno;
    return;
  }
  // The operator insists: end now, but never leave the terminal without echo.
  if (gTerminalSaved.load(std::memory_order_acquire)) platform::RestoreTerminal(gSavedTerminal);
  _exit(128 + signal);
}

void OnReopenSignal(int) {
  if (std::atomic<bool>* reopen = gReopen.load()) reopen->store(true);
}

}  // namespace

void InstallLogReopenSignal(std::atomic<bool>& reopen) {
  gReopen.store(&reopen);
  struct sigaction action {};
  action.sa_handler = OnReopenSignal;
  sigemptyset(&action.sa_mask);
  // A prompt waiting for a password goes on waiting.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

void InstallStopSignals(std::atomic<bool>& stop) {
  gStop.store(&stop);
  gErrorsOnTerminal = isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read of the prompt returns, and looks at the stop flag.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  IgnoreBrokenPipe();
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignal() { return gSignal.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
  }
  return "a signal";
}

void TerminalChanged(const platform::SavedTerminal& saved) {
  // Withdrawn before the copy and published again after it: a signal during the memcpy must not
  // restore a half-written terminal.
  gTerminalSaved.store(false, std::memory_order_release);
  std::memcpy(&gSavedTerminal, &saved, sizeof saved);
  gTerminalSaved.store(true, std::memory_order_release);
}

void TerminalRestored() { gTerminalSaved.store(false, std::memory_order_release); }

}  // namespace ordevan::cli
