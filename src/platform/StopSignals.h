#pragma once
// The system's way of delivering a stop or a reopen request to a run without a window: POSIX
// signals (StopSignalsPosix.cpp), or the console's control events on Windows
// (StopSignalsWin32.cpp), where Ctrl+C counts as SIGINT and Ctrl+Break, a closed console window
// or a logoff as SIGTERM. What a request then does is the caller's (station/Signals.cpp).
#include <cstddef>

namespace ordevan::platform {

// Called in a signal handler or on the control-event thread: only what is safe there.
using StopHandler = void (*)(int signal);
using ReopenHandler = void (*)();

// Both safe in a signal handler.
void WriteToErrors(const char* text, std::size_t length);
[[noreturn]] void EndNow(int exitCode);

bool ErrorsOnTerminal();
// SIGINT and SIGTERM; a blocking read that one interrupts returns.
void InstallStopHandler(StopHandler handler);
// SIGHUP; a blocking read goes on.
void InstallReopenHandler(ReopenHandler handler);
void IgnoreBrokenPipe();
void IgnoreFileSizeSignal();

}  // namespace ordevan::platform
