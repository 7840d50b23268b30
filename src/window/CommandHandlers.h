#pragma once
// Which core handler answers which command and control of the window.

namespace ordevan {
class Console;
}

namespace ordevan::ui {

class CMainFrame;
class ProductionMode;
class QtUi;

// Download and the socket operations run as production mode has them (and leave their cycle
// records where it keeps them); the access changes leave their audit records there too.
void InstallCommandHandlers(CMainFrame& frame, Console& console, QtUi& ui,
                            ProductionMode& production);

}  // namespace ordevan::ui
