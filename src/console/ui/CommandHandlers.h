#pragma once
// Which core handler answers which command and control of the window.

namespace ordevan {
class CycleRecorder;
class Console;
}

namespace ordevan::ui {

class CMainFrame;

// With a recorder, Download and the socket operations also leave their cycle records.
void InstallCommandHandlers(CMainFrame& frame, Console& console, CycleRecorder* recorder = nullptr);

}  // namespace ordevan::ui
