/*
 * Turns the argument list into filled start options or an outcome with a text to show; it neither
 * prints nor exits itself. The parser first checks the whole line, then help, version and stray
 * arguments are settled, and after them the single values. What the command line gives is then
 * laid into a Settings, which ResolveSettings combines with the configuration sources, and the
 * answer is copied back over the options. Configuration comes last, so help and version still
 * answer when a configuration file cannot be taken. The first problem found ends the work.
 */
#include "window/StartOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>

#include "console/StartHelp.h"

namespace ordevan::ui {
namespace {

// The option comes in by value because setFlags changes it, and the changed copy goes into a const
// local. Hiding affects the help text alone: a hidden option is parsed and checked like the
// others.
QCommandLineOption Hidden(QCommandLineOption option) {
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  return option;
}

}  // namespace

// The outcome stays at its default, Run, unless a branch sets another one. A caller should read
// the options only for Run, since an early return leaves them filled just as far as the work had
// come.
ParsedCommandLine ParseCommandLine(const QStringList& arguments, const ConfigSources& sources) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Console of the Ordevan eight-socket gang programmer."));
  // These two calls also register their options with the parser, which is why help and version are
  // absent from the list added further down.
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  // -V as the other programs here take it, beside Qt's -v.
  const QCommandLineOption versionV = Hidden({QStringLiteral("V"), QString()});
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
  const QCommandLineOption logTimestamps(
      QStringLiteral("log-timestamps"),
      QStringLiteral("Start every line of the log file with its ISO 8601 local time."));
  const QCommandLineOption noLogTimestamps(QStringLiteral("no-log-timestamps"),
                                           QStringLiteral("Log file lines without their time."));
  const QCommandLineOption maintenance(
      QStringLiteral("maintenance"),
      QStringLiteral("What a connect may do on its own to a unit that needs maintenance: auto "
                     "(the default), ask or never."),
      QStringLiteral("auto|ask|never"));
  const QCommandLineOption config(
      QStringLiteral("config"),
      QStringLiteral("Read the defaults from FILE instead of the user's and the system's "
                     "configuration file."),
      QStringLiteral("FILE"));
  const QCommandLineOption noConfig(QStringLiteral("no-config"),
                                    QStringLiteral("Read no configuration file."));
  const QCommandLineOption job(
      QStringLiteral("job"),
      QStringLiteral("Start in production mode on the job FILE (a job file of ordevan-cli); it "
                     "holds until it is left with the unit's password, across restarts."),
      QStringLiteral("FILE"));
  const QCommandLineOption operatorOption(
      QStringLiteral("operator"),
      QStringLiteral("The shift's operator, for production mode and its records (also the "
                     "configuration's operator)."),
      QStringLiteral("NAME"));
  const QCommandLineOption lot(QStringLiteral("lot"),
                               QStringLiteral("The shift's lot, for production mode and its "
                                              "records."),
                               QStringLiteral("TEXT"));
  // A third constructor argument names a value and thereby makes the option take one. This option
  // has none, so it is a plain flag, while quit-after-ms below needs a number after it.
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
  const QCommandLineOption simulateFault =
      Hidden({QStringLiteral("simulate-fault"), QString(), QStringLiteral("SPEC")});
  const QCommandLineOption press = Hidden({QStringLiteral("press"), QString(), QStringLiteral("ID")});
  // An option left out of this list would be rejected as unknown when given. The parser keeps
  // copies and matches by name, so the locals still serve as keys for isSet and value. The order
  // here is also the order in the help text.
  for (const auto& o : {versionV, ports, simulate, dataDir, logFile, logTimestamps, noLogTimestamps,
                        record, maintenance, config, noConfig, job, operatorOption, lot, connect,
                        quitAfter, screenshot, layoutJson, quitAfterScreenshot, reportStartup,
                        simulateFault, press}) {
    parser.addOption(o);
  }

  ParsedCommandLine result;
  // parse() only reports, where process() would print and end the program. It fails on an unknown
  // option or a missing value, and that comes before help: "--help --nonsense" ends as an Error.
  // Because parse() does not act on help and version, both are handled by hand below.
  if (!parser.parse(arguments)) {
    result.outcome = ParseOutcome::Error;
    result.text = parser.errorText();
    return result;
  }
  if (parser.isSet(help)) {
    result.outcome = ParseOutcome::Help;
    result.text = parser.helpText() + QLatin1Char('\n') +
                  QString::fromStdString(StartHelp() +
                                         "\nExit codes:\n"
                                         "  0    the window was closed\n"
                                         "  1    the window could not start\n"
                                         "  2    a usage or configuration error\n");
    // Without an application object the parser cannot name the program.
    if (!arguments.isEmpty()) {
      // Only the file name is put in: started as /opt/bin/tool, the usage line shows "tool".
      result.text.replace(QStringLiteral("<executable_name>"),
                          QFileInfo(arguments.first()).fileName());
    }
    return result;
  }
  if (parser.isSet(version) || parser.isSet(versionV)) {
    result.outcome = ParseOutcome::Version;
    // Both functions are static, so no application object is needed, but the line shows only what
    // was set before this call.
    result.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                  QCoreApplication::applicationVersion();
    return result;
  }
  // The program name is not among the positional arguments, so one word without an option is
  // already too many. Only the first is named in the message.
  if (!parser.positionalArguments().isEmpty()) {
    result.outcome = ParseOutcome::Error;
    result.text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    return result;
  }
  StartOptions& o = result.options;
  // An option that is absent leaves the optional empty, which keeps "not given" apart from "given
  // as empty text". When an option is repeated, value() returns the last one: "--ports A --ports
  // B" gives B.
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
  // No default is declared for these options, so value() is empty when they are absent. Absent and
  // empty therefore look alike here, and both count as left open when the settings are filled
  // below.
  o.logFile = parser.value(logFile).toStdString();
  o.recordFile = parser.value(record).toStdString();
  if (parser.isSet(job)) {
    if (parser.value(job).isEmpty()) {
      result.outcome = ParseOutcome::Error;
      result.text = QStringLiteral("--job needs a job file.");
      return result;
    }
    o.jobFile = parser.value(job).toStdString();
  }
  // Names go into the records as given: UTF-8 text of 1 to 64 characters, no control character.
  for (const auto& [option, name] : {std::pair{&operatorOption, "--operator"}, std::pair{&lot, "--lot"}}) {
    if (!parser.isSet(*option)) continue;
    // The bytes need a named variable: NameProblem gets a view into them, which would dangle if
    // the array were a temporary gone before the call.
    const QByteArray value = parser.value(*option).toUtf8();
    if (const auto problem = NameProblem(std::string_view(value.constData(), std::size_t(value.size())))) {
      result.outcome = ParseOutcome::Error;
      // Both texts go into one arg() call, which replaces the markers in a single pass, so a "%1"
      // inside the problem text is not taken for a marker.
      result.text = QStringLiteral("%1: the name %2.").arg(QString::fromLatin1(name),
                                                            QString::fromStdString(*problem));
      return result;
    }
  }
  // The lot has no counterpart in the settings used below and goes straight into the options. The
  // operator passes through them instead, so that the configuration can supply a name when the
  // command line has none.
  if (parser.isSet(lot)) o.lot = parser.value(lot).toUtf8().toStdString();
  o.connectAtStart = parser.isSet(connect);
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    const int ms = parser.value(quitAfter).toInt(&ok);
    // toInt also clears ok when the number does not fit an int. Thus "abc" and "-5" are refused
    // while 0 is accepted; the default of -1 remains the sign that the option was not given.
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
  // values() returns each occurrence in the order given, where value() would keep only the last.
  // "--press 3 --press 5" below therefore yields the commands 3 and 5 in that order.
  for (const QString& fault : parser.values(simulateFault)) o.simulateFaults.push_back(fault.toStdString());
  for (const QString& id : parser.values(press)) {
    bool ok = false;
    const int command = id.toInt(&ok);
    if (!ok) {
      result.outcome = ParseOutcome::Error;
      result.text = QStringLiteral("--press needs a command id, not '%1'.").arg(id);
      return result;
    }
    o.pressAfterConnect.push_back(command);
  }

  // The workstation's defaults fill in what the command line leaves open.
  Settings commandLine;
  // Copying the optionals as they are carries "not given" over to the merge.
  commandLine.ports = o.ports;
  commandLine.dataDir = o.dataDir;
  // An unconditional assignment would set the optional even to empty text, and the setting would
  // then no longer count as open.
  if (!o.logFile.empty()) commandLine.logFile = o.logFile;
  if (!o.recordFile.empty()) commandLine.record = o.recordFile;
  if (parser.isSet(operatorOption)) commandLine.operatorName = parser.value(operatorOption).toUtf8().toStdString();
  if (parser.isSet(logTimestamps) || parser.isSet(noLogTimestamps)) {
    // The refusal wins when both flags are given: true && !true is false. --log-timestamps alone
    // gives true, --no-log-timestamps alone gives false, and with neither the field stays empty
    // for the configuration to decide.
    commandLine.logTimestamps = parser.isSet(logTimestamps) && !parser.isSet(noLogTimestamps);
  }
  if (parser.isSet(maintenance)) {
    commandLine.maintenance = ParseMaintenancePolicy(parser.value(maintenance).toStdString());
    // The parsed policy is stored first and tested afterwards: an empty optional here means that
    // the word was not recognised, not that the option was missing.
    if (!commandLine.maintenance) {
      result.outcome = ParseOutcome::Error;
      result.text = QStringLiteral("--maintenance takes auto, ask or never, not '%1'.")
                        .arg(parser.value(maintenance));
      return result;
    }
  }
  // This has to be settled before the choice is built, which could otherwise name a file and ask
  // for none at once.
  if (parser.isSet(config) && parser.isSet(noConfig)) {
    result.outcome = ParseOutcome::Error;
    result.text = QStringLiteral("--config and --no-config exclude each other.");
    return result;
  }
  ConfigChoice choice;
  if (parser.isSet(config)) choice.file = parser.value(config).toStdString();
  choice.none = parser.isSet(noConfig);
  std::string error;
  // An empty result means failure, with the reason in error. It gets its own outcome, ConfigError,
  // so the caller can tell it from a mistake in the arguments.
  const auto settings = ResolveSettings(commandLine, choice, sources, error);
  if (!settings) {
    result.outcome = ParseOutcome::ConfigError;
    result.text = QString::fromStdString(error);
    return result;
  }
  // From here on the merged values replace those taken from the command line. Where neither side
  // gave a value, the fallback is empty text, false or kAuto. Fields without a setting, such as
  // jobFile, lot and simulate, keep what was stored above.
  o.ports = settings->ports;
  o.dataDir = settings->dataDir;
  o.logFile = settings->logFile.value_or("");
  o.recordFile = settings->record.value_or("");
  o.logTimestamps = settings->logTimestamps.value_or(false);
  o.maintenance = settings->maintenance.value_or(MaintenancePolicy::kAuto);
  o.station = settings->station.value_or("");
  o.operatorName = settings->operatorName.value_or("");
  o.workOrder = settings->workOrder.value_or("");
  o.product = settings->product.value_or("");
  o.requireSealedJobs = settings->requireSealedJobs.value_or(false);
  if (settings->cycleKey) {
    // PortableText reads the same key names whatever the user's language, so one configuration
    // file works on differently set up stations.
    const QKeySequence key = QKeySequence::fromString(QString::fromStdString(*settings->cycleKey),
                                                      QKeySequence::PortableText);
    // The count is tested first, so key[0] is looked at only when there is exactly one key.
    // "Ctrl+B" counts as 1 and passes, "Ctrl+K, Ctrl+B" counts as 2 and empty text as 0, and both
    // are refused.
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown) {
      result.outcome = ParseOutcome::ConfigError;
      result.text = QStringLiteral("cycle-key: \"%1\" is not one key (e.g. F13 or Ctrl+B).")
                        .arg(QString::fromStdString(*settings->cycleKey));
      return result;
    }
    // The combination keeps its modifiers, so Ctrl+B stays distinct from a plain B.
    o.cycleKey = key[0];
  }
  return result;
}

}  // namespace ordevan::ui
