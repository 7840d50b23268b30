// ordevan-cli: the console's handlers for stations without a screen.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "cli/Json.h"
#include "cli/Steps.h"
#include "console/Console.h"
#include "console/PortList.h"
#include "access/Secret.h"
#include "console/SimulatedUnit.h"
#include "records/CycleRecorder.h"
#include "records/SocketYield.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSocketFailed = 3;

const char* kExitHelp =
    "Exit codes:\n"
    "  0  every step succeeded\n"
    "  1  a step failed (also: a Program interrupted by the unit disappearing, whose parts\n"
    "     must be checked by hand, and a cycle record that could not be written)\n"
    "  2  usage error (nothing was sent)\n"
    "  3  a socket operation completed but at least one socket failed\n";

// ordevan-cli stats FILE...: socket yield from cycle records.
int RunStats(const std::vector<std::string>& tokens, bool json) {
  using namespace ordevan;
  if (tokens.size() < 2) {
    std::cerr << "ordevan-cli: stats needs at least one record file\n";
    return kExitUsage;
  }
  YieldReport report;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    std::ifstream in(tokens[i]);
    if (!in) {
      std::cerr << "ordevan-cli: cannot read the record file " << tokens[i] << "\n";
      return kExitFailed;
    }
    AddRecords(in, report);
  }
  FlagWeakSockets(report);
  std::cout << (json ? YieldJson(report) + "\n" : YieldText(report));
  return kExitOk;
}

const char* OutcomeName(ordevan::cli::Outcome o) {
  switch (o) {
    case ordevan::cli::Outcome::kOk: return "ok";
    case ordevan::cli::Outcome::kFailed: return "failed";
    case ordevan::cli::Outcome::kSocketFailed: return "socket-failed";
  }
  return "failed";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ordevan;
  CLI::App app{"Drives the Ordevan gang programmer without a window: the steps run in order in "
               "one session; the first step that fails ends the run.",
               "ordevan-cli"};
  app.set_version_flag("--version", std::string("ordevan-cli ") + ORDEVAN_VERSION);
  std::optional<std::string> ports, dataDir, passwordFile, jobFile, recordFile;
  std::string logFile;
  bool simulate = false, json = false, reconnect = false;
  std::vector<std::string> tokens;
  app.add_option("--ports", ports, "comma-separated port paths to scan");
  app.add_flag("--simulate", simulate, "start the built-in simulated unit and scan it first");
  app.add_option("--data-dir", dataDir, "the program directory for the console's files");
  app.add_option("--log-file", logFile, "append every operator log line to FILE");
  app.add_option("--password-file", passwordFile,
                 "read passwords from FILE (change-password: current and new on two lines)");
  app.add_flag("--json", json, "print one JSON object per step instead of the log");
  app.add_option("--job", jobFile, "read the steps from FILE, one per line");
  app.add_option("--record", recordFile,
                 "append one JSON record per Download, Program, Verify, Erase and Blank Check, "
                 "each line whole or not at all; a file that cannot be opened is a usage error, "
                 "a record that cannot be written fails its step");
  app.add_flag("--reconnect", reconnect,
               "when the unit disappears during Download, Verify, Erase or Blank Check, find it "
               "again, download again unless its buffer checksum answers as after the last "
               "download, and repeat the operation once; during Program, never program again "
               "but verify the parts instead (not with read or JTAG protection, hard lock or "
               "one-time-programmable parts: then the cycle is recorded as interrupted and the "
               "step fails)");
  app.add_option("steps", tokens, "STEP [ARG]... [STEP [ARG]...]...  or  stats FILE...");
  app.footer(cli::StepsHelp() + kExitHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  std::string error;
  if (!tokens.empty() && tokens[0] == "stats") return RunStats(tokens, json);
  if (jobFile) {
    std::vector<std::string> fromJob;
    if (!cli::ReadJobFile(*jobFile, fromJob, error)) {
      std::cerr << "ordevan-cli: " << error << "\n";
      return kExitUsage;
    }
    fromJob.insert(fromJob.end(), tokens.begin(), tokens.end());
    tokens = std::move(fromJob);
  }
  std::vector<cli::Step> steps;
  if (!cli::ParseSteps(tokens, steps, error)) {
    std::cerr << "ordevan-cli: " << error << "\n\n" << app.help();
    return kExitUsage;
  }

  ConsoleOptions options;
  std::string simulated;
  if (simulate) {
    simulated = StartSimulatedUnit();
    if (simulated.empty()) {
      std::cerr << "ordevan-cli: the simulated unit could not start\n";
      return kExitFailed;
    }
  }
  options.ports = ScanPortList(ports, simulated);
  options.programDirectory = ProgramDirectory(dataDir);
  if (options.programDirectory.empty()) {
    std::cerr << "ordevan-cli: no writable program directory (use --data-dir)\n";
    return kExitUsage;
  }
  options.logFile = logFile;
  options.simulatedPort = simulated;

  if (passwordFile) {
    std::ifstream in(*passwordFile);
    std::string first;
    if (!in || !std::getline(in, first)) {
      std::cerr << "ordevan-cli: the password file " << *passwordFile << " is missing or empty\n";
      return kExitUsage;
    }
    WipeSecret(first);
  }
  cli::PasswordSource passwords(passwordFile);
  cli::CliUi ui(json);
  ui.SetPasswordSource(&passwords);
  Console console(ui, RealClock(), options);
  if (!logFile.empty() && !console.LogFileOpen()) {
    std::cerr << "ordevan-cli: cannot write the log file " << logFile << "\n";
    return kExitUsage;
  }
  std::unique_ptr<CycleRecorder> recorder;
  if (recordFile) {
    std::string why;
    recorder = CycleRecorder::Open(*recordFile, {}, why);
    if (!recorder) {
      std::cerr << "ordevan-cli: cannot write the cycle record file " << *recordFile << ": " << why
                << "\n";
      return kExitUsage;
    }
  }
  OnInitialUpdate(console);
  ui.TakeStepLog();

  cli::Session session{console, ui, recorder.get(), cli::SettingsOfJob(steps), reconnect};
  int exitCode = kExitOk;
  for (const cli::Step& step : steps) {
    cli::StepResult result = step.spec->run(session, step.args);
    if (json) {
      std::string obj = "{\"step\":" + cli::JsonString(step.spec->name) +
                        ",\"args\":" + cli::JsonArray(step.args) +
                        ",\"outcome\":" + cli::JsonString(OutcomeName(result.outcome));
      if (!result.detail.empty()) obj += ",\"detail\":" + cli::JsonString(result.detail);
      if (result.sockets) {
        obj += ",\"sockets\":" +
               cli::JsonArray(std::vector<std::string>(result.sockets->begin(), result.sockets->end()));
      }
      if (result.checksum) obj += ",\"checksum\":" + cli::JsonString(*result.checksum);
      if (!result.lines.empty()) obj += ",\"result\":" + cli::JsonArray(result.lines);
      obj += ",\"log\":" + cli::JsonArray(ui.TakeStepLog());
      obj += ",\"messages\":" + cli::JsonArray(ui.TakeStepMessages());
      std::printf("%s}\n", obj.c_str());
      std::fflush(stdout);
    } else {
      for (const std::string& line : result.lines) ui.PrintLine(line);
      if (result.sockets) {
        for (int i = 0; i < 8; ++i) {
          ui.PrintLine(FormatText("socket %d: %s", i + 1, (*result.sockets)[i].c_str()));
        }
      }
      if (result.outcome == cli::Outcome::kFailed) {
        std::cerr << "ordevan-cli: " << step.spec->name << " failed"
                  << (result.detail.empty() ? "" : ": " + result.detail) << "\n";
      }
    }
    if (result.outcome == cli::Outcome::kFailed) {
      exitCode = kExitFailed;
      break;
    }
    if (result.outcome == cli::Outcome::kSocketFailed) {
      exitCode = kExitSocketFailed;
      break;
    }
  }
  return exitCode;
}
