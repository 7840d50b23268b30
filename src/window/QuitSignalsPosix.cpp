#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "window/OrdevanApp.h"
#include "window/QuitSignals.h"

namespace ordevan::ui {
namespace {

int terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
  const char byte = char(signal);
  [[maybe_unused]] const ssize_t n = write(terminationPipe[1], &byte, 1);
}

}  // namespace

// SIGTERM and SIGINT quit; SIGHUP opens the log file anew.
void QuitOnTerminationSignals(QApplication& app, OrdevanApp& ordevan) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&ordevan] {
    char byte;
    if (read(terminationPipe[0], &byte, 1) != 1) return;
    if (byte == SIGHUP) {
      ordevan.RequestLogReopen();
    } else {
      ordevan.RequestQuit();
    }
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace ordevan::ui
