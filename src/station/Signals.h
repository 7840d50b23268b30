#pragma once
// SIGINT and SIGTERM for a run without a window: the first asks the console to stop at the
// next safe point (the operation in progress ends cleanly, its record is written, files and
// the port are released on the way out); a second ends the process at once, with a terminal
// that a prompt changed put back first. SIGPIPE is ignored: a reader of standard output that
// goes away shows up as a write error.
#include <atomic>
#include <vector>

#include "platform/ConsoleEcho.h"

namespace ordevan::station {

void InstallStopSignals(std::atomic<bool>& stop);
// The same in stages, for a station: each stop signal sets the flags of the next stage and
// says `message` ("stopping after the current cycle ..."); one more signal than there are
// stages ends at once. At most two stages of at most 65 flags.
struct StopStage {
  std::vector<std::atomic<bool>*> flags;
  const char* message;  // a literal: the handler writes it as it is
};
void InstallStopSignals(const std::vector<StopStage>& stages);
// SIGPIPE alone, for the runs that never get as far as a console.
void IgnoreBrokenPipe();
// SIGXFSZ: a write past the process's file-size limit (RLIMIT_FSIZE) fails with EFBIG instead
// of ending the process with half a line written, so a record refused that way is cut back and
// told, as on a full disk.
void IgnoreFileSizeLimit();
// SIGHUP asks for the log file to be opened anew before its next line, as logrotate expects;
// the run goes on (without a terminal, a write to it then fails and ends the run at its next
// safe point).
void InstallLogReopenSignal(std::atomic<bool>& reopen);
// The same for several consoles and a record file (at most 65 flags).
void InstallLogReopenSignal(const std::vector<std::atomic<bool>*>& reopen);

// The signal that asked the run to stop; 0 while none did.
int StopSignal();
// How many stop signals came.
int StopSignalsTaken();
// "SIGINT", "SIGTERM", or the number.
const char* StopSignalName(int signal);

// A prompt changed the terminal; until TerminalRestored, a second signal puts `saved` back
// before the process ends.
void TerminalChanged(const platform::SavedTerminal& saved);
void TerminalRestored();

}  // namespace ordevan::station
