#include "console/ui/StartOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace ordevan::ui {
namespace {

// Takes the option by value so that a braced list can build it in the call. The flag affects the
// help text alone: a hidden option is parsed like the others.
QCommandLineOption Hidden(QCommandLineOption option) {
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Console of the Ordevan eight-socket gang programmer."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption ports(
      QStringLiteral("ports"),
      QStringLiteral("Serial ports that USB Connect tries, in order (comma-separated)."),
      QStringLiteral("LIST"));
  const QCommandLineOption simulate(QStringLiteral("simulate"),
                                    QStringLiteral("Start the built-in simulated unit and try "
                                                   "its port first."));
  const QCommandLineOption dataDir(
      QStringLiteral("data-dir"),
      QStringLiteral("Program directory for the device list and the image files."),
      QStringLiteral("DIR"));
  const QCommandLineOption logFile(QStringLiteral("log-file"),
                                   QStringLiteral("Append every operator log line to FILE."),
                                   QStringLiteral("FILE"));
  const QCommandLineOption record(
      QStringLiteral("record"),
      QStringLiteral("Append one JSON record per Download, Program, Verify, Erase and Blank Check "
                     "to FILE."),
      QStringLiteral("FILE"));
  const QCommandLineOption connect = Hidden({QStringLiteral("connect"), QString()});
  const QCommandLineOption quitAfter =
      Hidden({QStringLiteral("quit-after-ms"), QString(), QStringLiteral("N")});
  const QCommandLineOption screenshot =
      Hidden({QStringLiteral("screenshot"), QString(), QStringLiteral("FILE")});
  const QCommandLineOption layoutJson =
      Hidden({QStringLiteral("layout-json"), QString(), QStringLiteral("FILE")});
  const QCommandLineOption quitAfterScreenshot =
      Hidden({QStringLiteral("quit-after-screenshot"), QString()});
  const QCommandLineOption reportStartup = Hidden({QStringLiteral("report-startup"), QString()});
  for (const auto& o : {ports, simulate, dataDir, logFile, record, connect, quitAfter, screenshot,
                        layoutJson, quitAfterScreenshot, reportStartup}) {
    parser.addOption(o);
  }

  ParsedCommandLine result;
  if (!parser.parse(arguments)) {
    result.outcome = ParseOutcome::Error;
    result.text = parser.errorText();
    return result;
  }
  if (parser.isSet(help)) {
    result.outcome = ParseOutcome::Help;
    result.text = parser.helpText();
    // Without an application object the parser cannot name the program.
    if (!arguments.isEmpty()) {
      result.text.replace(QStringLiteral("<executable_name>"),
                          QFileInfo(arguments.first()).fileName());
    }
    return result;
  }
  if (parser.isSet(version)) {
    result.outcome = ParseOutcome::Version;
    result.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                  QCoreApplication::applicationVersion();
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    result.outcome = ParseOutcome::Error;
    result.text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    return result;
  }
  StartOptions& o = result.options;
  if (parser.isSet(ports)) o.ports = parser.value(ports).toStdString();
  o.simulate = parser.isSet(simulate);
  if (parser.isSet(dataDir)) {
    if (parser.value(dataDir).isEmpty()) {
      result.outcome = ParseOutcome::Error;
      result.text = QStringLiteral("--data-dir needs a directory.");
      return result;
    }
    o.dataDir = parser.value(dataDir).toStdString();
  }
  o.logFile = parser.value(logFile).toStdString();
  o.recordFile = parser.value(record).toStdString();
  o.connectAtStart = parser.isSet(connect);
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    const int ms = parser.value(quitAfter).toInt(&ok);
    if (!ok || ms < 0) {
      result.outcome = ParseOutcome::Error;
      result.text = QStringLiteral("--quit-after-ms needs a number of milliseconds, not '%1'.")
                        .arg(parser.value(quitAfter));
      return result;
    }
    o.quitAfterMs = ms;
  }
  o.screenshot = parser.value(screenshot).toStdString();
  o.layoutJson = parser.value(layoutJson).toStdString();
  o.quitAfterScreenshot = parser.isSet(quitAfterScreenshot);
  o.reportStartup = parser.isSet(reportStartup);
  return result;
}

}  // namespace ordevan::ui
