#include "window/QuitSignals.h"

namespace ordevan::ui {

// A window on Windows is asked to end through its close and session-end messages, which the
// main window already answers; no signal reaches a GUI process, and no log rotation asks for a
// reopen.
void QuitOnTerminationSignals(QApplication&, OrdevanApp&) {}

}  // namespace ordevan::ui
