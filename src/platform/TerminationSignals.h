#pragma once
// The system's requests to a program that runs an event loop: to end (SIGTERM, SIGINT) and to
// open its log file anew (SIGHUP), as bytes on a descriptor the loop watches.

namespace ordevan::platform {

enum class SignalRequest { kNone, kQuit, kReopenLog };

// Installs the handlers and returns the descriptor to watch for reading; -1 where no such
// request can reach the process (a Windows program with a window is asked to end through its
// window's messages instead) or the descriptor cannot be made.
int WatchTerminationSignals();

// Once the descriptor is readable: the request that came.
SignalRequest TakeSignalRequest(int descriptor);

}  // namespace ordevan::platform
