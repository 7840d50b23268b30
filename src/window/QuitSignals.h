#pragma once
// How the system asks the running window to end, or its log file to be opened anew.
class QApplication;

namespace ordevan::ui {

class OrdevanApp;

// The requests end the program as Exit does, once a running operation has ended, so the port
// is closed and the log file flushed.
void QuitOnTerminationSignals(QApplication& app, OrdevanApp& ordevan);

}  // namespace ordevan::ui
