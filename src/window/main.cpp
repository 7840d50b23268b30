// The Ordevan console: the operator's window onto the gang programmer.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "window/OrdevanApp.h"
#include "window/QuitSignals.h"
#include "window/StartOptions.h"

namespace {

// Said on standard error and, where there is a screen, in a message box: the window does not
// open.
int RefuseConfiguration(int argc, char** argv, const QString& why) {
  std::fprintf(stderr, "ordevan: %s\n", qPrintable(why));
  // Read from the environment because no QApplication exists yet that could name its platform.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool offscreen = platform && (std::string_view(platform) == "offscreen" ||
                                      std::string_view(platform) == "minimal");
  // Without a display, constructing QApplication would abort the process, and on an offscreen
  // platform nobody could close the box; standard error has to do.
  if (offscreen || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) return 2;
  QApplication app(argc, argv);
  QMessageBox::critical(nullptr, QStringLiteral("Ordevan"),
                        QStringLiteral("The configuration cannot be used:\n%1\n\nThe console "
                                       "does not start.")
                            .arg(why));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ordevan::ui;
  SetApplicationNames();
  // Help and version need no display.
  QStringList arguments;
  // Built by hand from argv, program name included, because QCoreApplication::arguments() needs an
  // application object.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  // Exit codes: 0 for help and version, 2 for a bad command line or configuration, 1 further down
  // when the start itself fails.
  switch (parsed.outcome) {
    case ParseOutcome::Help:
    case ParseOutcome::Version:
      std::printf("%s\n", qPrintable(parsed.text));
      return 0;
    case ParseOutcome::Error:
      std::fprintf(stderr, "ordevan: %s\n", qPrintable(parsed.text));
      return 2;
    case ParseOutcome::ConfigError:
      return RefuseConfiguration(argc, argv, parsed.text);
    case ParseOutcome::Run:
      break;
  }

  // Must come before OrdevanApp: locals are destroyed in reverse order, so the console goes while
  // the application object still exists.
  QApplication app(argc, argv);
  OrdevanApp ordevan;
  QuitOnTerminationSignals(app, ordevan);
  QString error;
  if (!ordevan.InitInstance(parsed.options, &error)) {
    std::fprintf(stderr, "ordevan: %s\n", qPrintable(error));
    return 1;
  }
  return app.exec();
}
