#pragma once
// Which core handler answers which command and control of the window.

namespace ordevan {
class Console;
}

namespace ordevan::ui {

class CMainFrame;
class ProductionLock;
class ProductionMode;
class QtUi;

// Download and the socket operations run as production mode and its lock have them (and leave
// their cycle records where it keeps them); the access changes leave their audit records there
// too, and while the lock holds their passwords count among its tries.
void InstallCommandHandlers(CMainFrame& frame, Console& console, QtUi& ui,
                            ProductionMode& production, ProductionLock& lock);

}  // namespace ordevan::ui
