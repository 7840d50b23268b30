#include "platform/TerminationSignals.h"

namespace ordevan::platform {

// No signal reaches a program with a window, and no log rotation asks it for a reopen.
int WatchTerminationSignals() { return -1; }

SignalRequest TakeSignalRequest(int) { return SignalRequest::kNone; }

}  // namespace ordevan::platform
