#pragma once
// Which core handler answers which command and control of the window.

namespace ordevan {
class Console;
}

namespace ordevan::ui {

class CMainFrame;

void InstallCommandHandlers(CMainFrame& frame, Console& console);

}  // namespace ordevan::ui
