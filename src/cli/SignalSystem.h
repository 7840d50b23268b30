#pragma once
// Between Signals.cpp, which decides what a stop or reopen request does, and the system's way
// of delivering one: POSIX signals (SignalsPosix.cpp), or the console's control events on
// Windows (SignalsWin32.cpp), where Ctrl+C counts as SIGINT and Ctrl+Break, a closed console
// window or a logoff as SIGTERM.
#include <cstddef>

namespace ordevan::cli::signals {

// Called by the system side, in a signal handler or on the control-event thread.
void OnStopSignal(int signal);
void OnReopenSignal();

// The system side; the first two are safe in a signal handler.
void WriteToErrors(const char* text, std::size_t length);
[[noreturn]] void EndNow(int exitCode);
bool ErrorsOnTerminal();
void InstallStopHandlers();
void InstallReopenHandler();
void IgnoreBrokenPipe();
void IgnoreFileSizeSignal();

}  // namespace ordevan::cli::signals
