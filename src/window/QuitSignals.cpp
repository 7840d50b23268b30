#include "window/QuitSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include "platform/TerminationSignals.h"
#include "window/OrdevanApp.h"

namespace ordevan::ui {

// SIGTERM and SIGINT quit; SIGHUP opens the log file anew. A window on Windows is asked to end
// through its close and session-end messages, which the main window already answers.
void QuitOnTerminationSignals(QApplication& app, OrdevanApp& ordevan) {
  const int descriptor = platform::WatchTerminationSignals();
  if (descriptor < 0) return;
  auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&ordevan, descriptor] {
    switch (platform::TakeSignalRequest(descriptor)) {
      case platform::SignalRequest::kReopenLog: ordevan.RequestLogReopen(); break;
      case platform::SignalRequest::kQuit: ordevan.RequestQuit(); break;
      case platform::SignalRequest::kNone: break;
    }
  });
}

}  // namespace ordevan::ui
