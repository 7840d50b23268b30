/*
 * Turns signals into bytes on a socket pair: the handler writes the signal's number to one end,
 * and the event loop watches the other and fetches it with TakeSignalRequest.
 */
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/TerminationSignals.h"

namespace ordevan::platform {
namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one byte, the signal's number.
void OnSignal(int signal) {
  const char byte = char(signal);
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
}

}  // namespace

int WatchTerminationSignals() {
  // Made on the first call and kept by later ones. It must exist before the handlers, which write
  // to it.
  if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  return signalPipe[0];
}

SignalRequest TakeSignalRequest(int descriptor) {
  char byte;
  // Takes one byte, so two signals need two calls.
  if (read(descriptor, &byte, 1) != 1) return SignalRequest::kNone;
  return byte == SIGHUP ? SignalRequest::kReopenLog : SignalRequest::kQuit;
}

}  // namespace ordevan::platform
