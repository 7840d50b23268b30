#include <signal.h>
#include <unistd.h>

#include "platform/StopSignals.h"

namespace ordevan::platform {
namespace {

// Set before the handlers that call them.
StopHandler gStop = nullptr;
ReopenHandler gReopen = nullptr;

void OnStop(int signal) { gStop(signal); }
void OnReopen(int) { gReopen(); }

}  // namespace

void WriteToErrors(const char* text, std::size_t length) {
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, length);
}

void EndNow(int exitCode) { _exit(exitCode); }

bool ErrorsOnTerminal() { return isatty(STDERR_FILENO) == 1; }

void InstallStopHandler(StopHandler handler) {
  gStop = handler;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read of the prompt returns, and looks at the stop flag.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void InstallReopenHandler(ReopenHandler handler) {
  gReopen = handler;
  struct sigaction action {};
  action.sa_handler = OnReopen;
  sigemptyset(&action.sa_mask);
  // A prompt waiting for a password goes on waiting.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace ordevan::platform
