#pragma once
// The program's command line.
#include <QKeyCombination>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"

namespace ordevan::ui {

struct StartOptions {
  std::optional<std::string> ports;    // --ports LIST, comma-separated
  bool simulate = false;               // --simulate: the built-in simulated unit goes first
  std::optional<std::string> dataDir;  // --data-dir DIR: the program directory
  std::string logFile;                 // --log-file FILE: every log line goes there too
  std::string recordFile;              // --record FILE: cycle records
  bool logTimestamps = false;          // --log-timestamps: each log file line with its time
  MaintenancePolicy maintenance = MaintenancePolicy::kAuto;  // --maintenance auto|ask|never
  std::string station, operatorName;   // from the configuration (--operator), kept for the records
  std::string workOrder, product;      // likewise, from the configuration
  std::string jobFile;                 // --job FILE: start in production mode on that job
  std::string lot;                     // --lot TEXT: the shift's lot
  bool requireSealedJobs = false;      // require-sealed-jobs: Open Job takes sealed jobs only
  // The configuration's cycle-key: production mode's cycle key besides Space and Enter.
  std::optional<QKeyCombination> cycleKey;

  // Hidden, for tests, benchmarks and the README picture.
  bool connectAtStart = false;  // --connect: USB Connect once the window is up
  int quitAfterMs = -1;         // --quit-after-ms N
  std::string screenshot;       // --screenshot FILE: a PNG of the window once it has settled
  std::string layoutJson;       // --layout-json FILE: the form's control rectangles, same moment
  bool quitAfterScreenshot = false;  // --quit-after-screenshot: end once both are written
  bool reportStartup = false;   // --report-startup: first-paint time and resident memory
  std::vector<std::string> simulateFaults;  // --simulate-fault SPEC: the simulated unit misbehaves
  std::vector<int> pressAfterConnect;       // --press ID: commands run once the window is up
};

// ConfigError: a configuration file or variable cannot be taken; the window does not open.
enum class ParseOutcome { Run, Help, Version, Error, ConfigError };

struct ParsedCommandLine {
  ParseOutcome outcome = ParseOutcome::Run;
  StartOptions options;
  QString text;  // the help text, the version line or the error
};

// arguments[0] is the program name. The configuration files and the environment fill in what
// the command line leaves open.
ParsedCommandLine ParseCommandLine(const QStringList& arguments,
                                   const ConfigSources& sources = DefaultConfigSources());

}  // namespace ordevan::ui
