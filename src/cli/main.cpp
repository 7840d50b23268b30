// ordevan-cli: the console's handlers for stations without a screen.
#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "cli/Completion.h"
#include "cli/DryRun.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/PlainHelpFormatter.h"
#include "cli/Production.h"
#include "cli/SealCommands.h"
#include "cli/Signals.h"
#include "cli/Station.h"
#include "cli/StepReport.h"
#include "cli/Steps.h"
#include "console/Console.h"
#include "console/PortList.h"
#include "console/SimulatedUnit.h"
#include "console/StartHelp.h"
#include "records/RecordFile.h"
#include "records/RecordVerify.h"
#include "records/SocketYield.h"
#ifdef ORDEVAN_WITH_PUBLISH
#include "publish/PublishCommand.h"
#include "publish/StationPublisher.h"
#endif

namespace {

using ordevan::cli::kExitFailed;
using ordevan::cli::kExitOk;
using ordevan::cli::kExitSignalBase;
using ordevan::cli::kExitUsage;

const char* kExitHelp =
    "\n"
    "Exit codes:\n"
    "  0    every step succeeded\n"
    "  1    a step failed, or standard output could not be written (also: a Program\n"
    "       interrupted by the unit disappearing, whose parts must be checked by hand, and a\n"
    "       cycle record that could not be written)\n"
    "  2    usage error: nothing was sent (a password typed or piped in that is too long is\n"
    "       found at its step, before that step sends anything)\n"
    "  3    a socket operation completed but at least one socket failed\n"
    "  4    connect found other firmware and upgraded it: the unit restarts; power-cycle it,\n"
    "       then connect again\n"
    "  5    the unit needs maintenance (firmware or FPGA code) that --maintenance did not allow:\n"
    "       nothing was sent to it\n"
    "  130  stopped by SIGINT (143: SIGTERM) at the next safe point: the operation in progress\n"
    "       was finished (a Download abandoned with its stop block) and its record written;\n"
    "       a second signal ends at once\n"
    "  A station or a line that stops after its current cycle, on SIGINT, SIGTERM or a stop\n"
    "  request, exits as its cycles went: 0 when every cycle passed, 3 when a socket failed in\n"
    "  one, 1 on a fault; 130 or 143 only when a second signal cut it short.\n"
    "\n"
    "  With --dry-run the exit code is 0 when the job holds and 2 when it does not; nothing is\n"
    "  sent either way.\n";

const char* kRecordsHelp =
    "\n"
    "Records:\n"
    "  stats FILE...           each socket's yield from record files, and the sockets that\n"
    "                          fall behind (--json, --html FILE, --socket-life N)\n"
    "  verify-records FILE...  each file's hash chain (every line names the SHA-256 of the\n"
    "                          line before it; a file's first line 64 zeros, or the last line\n"
    "                          of the file given before it) and each line's schema; exit 0\n"
    "                          whole, 1 at the first broken link, which it names\n";

// What the files a run reads hold.
const char* kInputHelp =
    "\n"
    "Password file:\n"
    "Passwords never come from the command line. With --password-file the file is read once,\n"
    "at the start: its first line is the unit's password for every step; change-password\n"
    "takes the first line as the current and the second as the new password, and the later\n"
    "steps of the run then use the new one (as the unit stores it, in capitals). Without the\n"
    "file, each step reads its passwords from standard input, one line each, or asks on the\n"
    "terminal without echo. A password longer than the unit takes is a usage error. The\n"
    "file's lines end with LF or CR LF.\n"
    "\n"
    "Job file:\n"
    "  One step a line; # starts a comment line. A file a step names (open FILE) is found\n"
    "  from the job file's folder, so a job travels with its data files.\n"
    "\n"
    "Data files:\n"
    "  open reads a file by what it holds: Intel hex when it starts with \":\", Motorola\n"
    "  S-records when it starts with a valid S-record, ELF when it starts with a valid ELF\n"
    "  header (its PT_LOAD segments at their physical addresses), else the binary image\n"
    "  itself; open-binary reads any file as a binary image. The image runs from address 0 to\n"
    "  the last byte given, at most 64 MiB, 0xFF where nothing is given. A refused file is\n"
    "  named on standard error with the reason and the record or program header at fault.\n"
    "\n";

// ordevan-cli verify-records FILE...: each file's hash chain and each line's schema, the files
// in the order they were written. 0 whole, 1 broken (the first broken link named) or a file
// that cannot be read, 2 no file given.
int RunVerifyRecords(const std::vector<std::string>& tokens) {
  using namespace ordevan;
  if (tokens.size() < 2) {
    std::cerr << "ordevan-cli: verify-records needs at least one record file\n";
    return kExitUsage;
  }
  RecordVerifier verifier;
  bool whole = true;
  for (std::size_t i = 1; i < tokens.size() && whole; ++i) {
    std::ifstream in(tokens[i], std::ios::binary);
    if (!in) {
      std::cout << VerifyText(verifier) << std::flush;
      std::cerr << "ordevan-cli: cannot read the record file " << tokens[i] << "\n";
      return kExitFailed;
    }
    whole = verifier.Check(in, tokens[i]);
  }
  std::cout << VerifyText(verifier) << std::flush;
  if (!std::cout) {
    std::cerr << "ordevan-cli: cannot write to standard output\n";
    return kExitFailed;
  }
  return whole ? kExitOk : kExitFailed;
}

// ordevan-cli stats FILE...: socket yield from cycle records.
int RunStats(const std::vector<std::string>& tokens, bool json, std::optional<uint64_t> socketLife,
             const std::optional<std::string>& html) {
  using namespace ordevan;
  if (tokens.size() < 2) {
    std::cerr << "ordevan-cli: stats needs at least one record file\n";
    return kExitUsage;
  }
  YieldReport report;
  report.socketLife = socketLife;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    std::ifstream in(tokens[i]);
    if (!in) {
      std::cerr << "ordevan-cli: cannot read the record file " << tokens[i] << "\n";
      return kExitFailed;
    }
    AddRecords(in, report);
  }
  FlagWeakSockets(report);
  if (html) {
    std::string why;
    if (!WriteYieldPage(*html, report, why)) {
      std::cerr << "ordevan-cli: the report " << *html << " cannot be written: " << why << "\n";
      return kExitFailed;
    }
  }
  std::cout << (json ? YieldJson(report) + "\n" : YieldText(report)) << std::flush;
  if (!std::cout) {
    std::cerr << "ordevan-cli: cannot write to standard output\n";
    return kExitFailed;
  }
  return kExitOk;
}

// The last step that asks for a password; the passwords are wiped once it has run.
std::size_t LastPasswordStep(const std::vector<ordevan::cli::Step>& steps) {
  std::size_t last = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].spec->passwordLimits.empty()) last = i;
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ordevan;
  cli::IgnoreBrokenPipe();
  cli::IgnoreFileSizeLimit();
  if (const auto code = cli::RunSealCommand(argc, argv, ORDEVAN_VERSION)) return *code;
  CLI::App app{"Drives the Ordevan gang programmer without a window: the steps run in order in "
               "one session; the first step that fails ends the run.",
               "ordevan-cli"};
  app.set_version_flag("--version", std::string("ordevan-cli ") + ORDEVAN_VERSION);
  app.formatter(std::make_shared<cli::PlainHelpFormatter>());
  std::optional<std::string> ports, dataDir, passwordFile, jobFile, recordFile;
  std::string logFile;
  bool simulate = false, json = false, reconnect = false;
  std::vector<std::string> tokens;
  std::optional<std::string> configFile, maintenance, completion;
  bool noConfig = false, dryRun = false;
  std::optional<bool> logTimestamps;
  app.add_option("--ports", ports, "comma-separated port paths to scan")->type_name("LIST");
  CLI::Option* simulateFlag =
      app.add_flag("--simulate", simulate, "start the built-in simulated unit and scan it first");
  SimulatedUnitStart simulatedStart;
  std::string simulatedFirmware;
  bool simulatedWithoutFpga = false;
  app.add_option("--simulate-firmware", simulatedFirmware,
                 "with --simulate: the simulated unit reports this firmware version (hexadecimal, "
                 "e.g. 0121), to rehearse the upgrade at connect")
      ->type_name("VERSION")
      ->needs(simulateFlag)
      ->check([](const std::string& v) -> std::string {
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789abcdefABCDEF") != v.npos) {
          return "a firmware version is 1 to 4 hexadecimal digits";
        }
        return "";
      });
  app.add_flag("--simulate-without-fpga", simulatedWithoutFpga,
               "with --simulate: the simulated unit has no FPGA code, to rehearse its download at "
               "connect")
      ->needs(simulateFlag);
  app.add_option("--data-dir", dataDir,
                 "the program directory for the console's files (one console per directory)")
      ->type_name("DIR");
  app.add_option("--log-file", logFile, "append every operator log line to FILE")
      ->type_name("FILE");
  // Given or not, and which: a std::optional<bool> would take CLI11's counting overload, which
  // sets it to false before parsing and so hides the environment's and the files' value.
  bool logTimestampsGiven = false;
  CLI::Option* logTimestampsFlag =
      app.add_flag("--log-timestamps,!--no-log-timestamps", logTimestampsGiven,
                   "start every line of the log file with its ISO 8601 local time");
  app.add_option("--password-file", passwordFile,
                 "read passwords from FILE, once at the start: line 1 the unit's password, line "
                 "2 the new one for change-password (later steps then use it)")
      ->type_name("FILE");
  CLI::Option* jsonFlag =
      app.add_flag("--json", json, "print one JSON object per step instead of the log");
  app.add_option("--job", jobFile,
                 "read the steps from FILE, one per line (# comments, blank lines; at most " +
                     std::to_string(cli::kMaxJobLine) +
                     " characters a line); the files it names are found from its folder")
      ->type_name("FILE");
  app.add_flag("--dry-run", dryRun,
               "check the job without opening a port: every step parses, every file loads, "
               "expect-checksum holds; print what would be sent (not with --json)")
      ->excludes(jsonFlag);
  app.add_option("--record", recordFile,
                 "append one JSON record per Download, Program, Verify, Erase and Blank Check, "
                 "each line whole or not at all; a file that cannot be opened is a usage error, "
                 "a record that cannot be written fails its step")
      ->type_name("FILE");
  app.add_option("--maintenance", maintenance,
                 "what a connect may do on its own to a unit that needs maintenance: auto (the "
                 "default), ask, never")
      ->type_name("auto|ask|never")
      ->check([](const std::string& v) -> std::string {
        return ParseMaintenancePolicy(v) ? "" : "expected auto, ask or never";
      });
  CLI::Option* noConfigFlag =
      app.add_flag("--no-config", noConfig, "read no configuration file");
  app.add_option("--config", configFile,
                 "read the defaults from FILE instead of the user's and the system's "
                 "configuration file")
      ->type_name("FILE")
      ->excludes(noConfigFlag);
  app.add_option("--completion", completion,
                 "print the completion script for SHELL (bash or zsh) and exit")
      ->type_name("bash|zsh")
      ->check([](const std::string& v) -> std::string {
        for (const std::string_view shell : cli::kCompletionShells) {
          if (shell == v) return "";
        }
        return "expected bash or zsh";
      });
  app.add_flag("--reconnect", reconnect,
               "when the unit disappears during Download, Verify, Erase or Blank Check, find it "
               "again, send it the device, voltages and options it held when they differ, "
               "download again unless its buffer checksum answers as after the last "
               "download, and repeat the operation once; during Program, never program again "
               "but verify the parts instead (not with read or JTAG protection, hard lock or "
               "one-time-programmable parts: then the cycle is recorded as interrupted and the "
               "step fails)");
  bool publishRecords = false;
  app.add_flag("--publish", publishRecords,
               "station, line: deliver the records to the plant's broker and database as well "
               "(the configuration's mqtt, database and their keys), from a thread of their own "
               "that no cycle waits for; the record file stays the outbox");
  bool reuseUnitBuffer = false;
  app.add_flag("--reuse-unit-buffer", reuseUnitBuffer,
               "station, line: skip the setup's download when the unit reports the job's "
               "settings and the image's range and checksum, and its Buffer Checksum answers as "
               "after this directory's last complete download to it. This trusts two 16-bit "
               "sums: another image with the same sums (two bytes swapped are enough), "
               "downloaded from elsewhere, is not noticed and is programmed and recorded under "
               "this image's name and SHA-256. Without it the setup always downloads");
  std::optional<uint64_t> cycles;
  std::optional<std::string> controlPath, stationName, operatorName, lot, workOrder, product;
  // Names go into records, onto the terminal and out of the control socket.
  auto name64 = [](const std::string& v) -> std::string {
    const auto problem = NameProblem(v);
    return problem ? "the name " + *problem : "";
  };
  app.add_option("--cycles", cycles,
                 "station, line: run N cycles one after the other without waiting for a "
                 "trigger, then stop")
      ->type_name("N")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
  app.add_option("--control", controlPath,
                 "station, line: the control socket (default: control.sock in the program "
                 "directory)")
      ->type_name("PATH");
  app.add_option("--station", stationName,
                 "station, line: the station's name in the records (default: the host's name and "
                 "the port)")
      ->type_name("NAME")
      ->check(name64);
  app.add_option("--operator", operatorName, "station, line: the operator's name in the records")
      ->type_name("NAME")
      ->check(name64);
  app.add_option("--lot", lot, "station, line: the lot in the records")
      ->type_name("TEXT")
      ->check(name64);
  app.add_option("--work-order", workOrder,
                 "the work order in the records (also the configuration's work-order)")
      ->type_name("TEXT")
      ->check(name64);
  app.add_option("--product", product,
                 "the product in the records (also the configuration's product)")
      ->type_name("TEXT")
      ->check(name64);
  std::optional<std::string> statsHtml;
  std::optional<uint64_t> socketLife;
  app.add_option("--html", statsHtml,
                 "stats: also write the yield as one self-contained web page to FILE")
      ->type_name("FILE");
  app.add_option("--socket-life", socketLife,
                 "stats: the insertions a socket is good for; a socket at 90 % of it is flagged "
                 "(also the configuration's socket-life)")
      ->type_name("N")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
#ifdef ORDEVAN_WITH_PUBLISH
  publish::PublishRequest publishRequest;
  CLI::App* publishCommand = publish::AddPublishCommand(app, publishRequest);
#endif
  app.add_option("steps", tokens,
                 "STEP [ARG]... [STEP [ARG]...]...  or  stats FILE...  or  verify-records FILE...  "
                 "or  station|line|list")
      ->type_name("");
  // The exit codes last: the manual page makes them a section of their own.
  app.footer("\n" + cli::StepsHelp() + cli::ProductionHelp() + kRecordsHelp +
             cli::SealCommandsHelp() + kInputHelp + StartHelp() + kExitHelp);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (logTimestampsFlag->count() > 0) logTimestamps = logTimestampsGiven;

  if (completion) {
    std::vector<cli::CompletionOption> options;
    for (const CLI::Option* o : app.get_options()) {
      for (const std::string& name : o->get_lnames()) {
        options.push_back({"--" + name, o->get_items_expected_max() > 0, o->get_type_name()});
      }
    }
    std::cout << *cli::CompletionScript(*completion, options) << std::flush;
    return std::cout ? kExitOk : kExitFailed;
  }

  std::string error;
  const bool stats = !tokens.empty() && tokens[0] == "stats";
  if (!stats && (statsHtml || socketLife)) {
    std::cerr << "ordevan-cli: --html and --socket-life belong to stats\n";
    return kExitUsage;
  }
#ifdef ORDEVAN_WITH_PUBLISH
  if (publishCommand->parsed()) {
    Settings commandLine;
    commandLine.station = stationName;
    const auto settings =
        ResolveSettings(commandLine, {configFile, noConfig}, DefaultConfigSources(), error);
    if (!settings) {
      std::cerr << "ordevan-cli: " << error << "\n";
      return kExitUsage;
    }
    std::atomic<bool> stop{false};
    cli::InstallStopSignals(stop);
    const int code = publish::RunPublish(publishRequest, *settings, stop);
    if (const int signal = cli::StopSignal()) return code == 0 ? kExitSignalBase + signal : code;
    return code;
  }
#endif
  if (stats) {
    if (!socketLife) {
      Settings none;
      if (const auto settings =
              ResolveSettings(none, {configFile, noConfig}, DefaultConfigSources(), error)) {
        if (settings->socketLife) socketLife = std::stoull(*settings->socketLife);
      } else {
        std::cerr << "ordevan-cli: " << error << "\n";
        return kExitUsage;
      }
    }
    return RunStats(tokens, json, socketLife, statsHtml);
  }
  if (!tokens.empty() && tokens[0] == "verify-records") return RunVerifyRecords(tokens);
  // station, line and list: the production commands.
  std::string production;
  if (!tokens.empty() && (tokens[0] == "station" || tokens[0] == "line" || tokens[0] == "list")) {
    production = tokens[0];
    tokens.erase(tokens.begin());
  }
  if ((production.empty() || production == "list") &&
      (cycles || controlPath || lot || reuseUnitBuffer || publishRecords)) {
    std::cerr << "ordevan-cli: --cycles, --control, --lot, --publish and --reuse-unit-buffer "
                 "belong to station and line\n";
    return kExitUsage;
  }
  // The workstation's defaults, under what the command line says.
  Settings commandLine;
  commandLine.station = stationName;
  commandLine.operatorName = operatorName;
  commandLine.workOrder = workOrder;
  commandLine.product = product;
  commandLine.ports = ports;
  commandLine.dataDir = dataDir;
  commandLine.record = recordFile;
  if (!logFile.empty()) commandLine.logFile = logFile;
  commandLine.logTimestamps = logTimestamps;
  if (maintenance) commandLine.maintenance = ParseMaintenancePolicy(*maintenance);
  const auto settings =
      ResolveSettings(commandLine, {configFile, noConfig}, DefaultConfigSources(), error);
  if (!settings) {
    std::cerr << "ordevan-cli: " << error << "\n";
    return kExitUsage;
  }
  ports = settings->ports;
  dataDir = settings->dataDir;
  recordFile = settings->record;
  logFile = settings->logFile.value_or("");

  std::string simulated;
  auto startSimulated = [&] {
    if (!simulatedFirmware.empty()) {
      simulatedStart.firmwareVersion = uint16_t(std::stoul(simulatedFirmware, nullptr, 16));
    }
    simulatedStart.fpgaPresent = !simulatedWithoutFpga;
    simulated = StartSimulatedUnit(simulatedStart);
    if (simulated.empty()) {
      std::cerr << "ordevan-cli: the simulated unit could not start" << kSimulatedUnitLimit
                << "\n";
    }
    return !simulated.empty();
  };
  if (production == "list") {
    if (!tokens.empty() || jobFile) {
      std::cerr << "ordevan-cli: list takes no steps\n";
      return kExitUsage;
    }
    if (dryRun) return cli::DryRunList({ScanPortList(ports), simulate, {}}, stdout, stderr);
    if (simulate && !startSimulated()) return kExitFailed;
    return cli::RunList(ScanPortList(ports, simulated), json);
  }
  if (production == "line" && !ports) {
    std::cerr << "ordevan-cli: a line needs its units' ports: --ports A,B,...\n";
    return kExitUsage;
  }
  if (jobFile && settings->requireSealedJobs.value_or(false)) {
    // Until sealed packages run here, the setting refuses every job rather than none.
    std::cerr << "ordevan-cli: " << *jobFile
              << (jobFile->ends_with(".ojob")
                      ? ": this console does not run sealed jobs yet"
                      : ": a plain job file, and require-sealed-jobs is set: only sealed jobs run")
              << "\n";
    return kExitUsage;
  }
  std::string jobSha256;
  if (jobFile) {
    std::vector<std::string> fromJob;
    if (!cli::ReadJobFile(*jobFile, fromJob, error, &jobSha256)) {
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
  if (!production.empty()) {
    cli::StationJob job;
    if (!cli::MakeStationJob(steps, job, error)) {
      std::cerr << "ordevan-cli: " << error << "\n";
      return kExitUsage;
    }
  }
  if (dryRun) {
    return cli::DryRun(steps, {ScanPortList(ports), simulate, passwordFile}, stdout, stderr);
  }

  ConsoleOptions options;
  if (simulate && !startSimulated()) return kExitFailed;
  options.ports = ScanPortList(ports, simulated);
  options.programDirectory = ProgramDirectory(dataDir);
  if (options.programDirectory.empty()) {
    std::cerr << "ordevan-cli: no writable program directory (use --data-dir)\n";
    return kExitUsage;
  }
  if (!production.empty()) {
    cli::ProductionOptions p;
    p.ports = options.ports;
    p.programDirectory = options.programDirectory;
    p.recordFile = recordFile;
    p.controlPath = controlPath;
    p.logFile = logFile;
    p.logTimestamps = settings->logTimestamps.value_or(false);
    p.maintenance = settings->maintenance.value_or(MaintenancePolicy::kAuto);
    p.station = settings->station.value_or("");
    p.operatorName = settings->operatorName.value_or("");
    p.lot = lot.value_or("");
    p.workOrder = settings->workOrder.value_or("");
    p.product = settings->product.value_or("");
    p.jobSha256 = jobSha256;
    p.cycles = cycles;
    p.json = json;
    p.reconnect = reconnect;
    p.reuseUnitBuffer = reuseUnitBuffer;
    p.simulatedPort = simulated;
    if (publishRecords) {
#ifdef ORDEVAN_WITH_PUBLISH
      const publish::PublishRequest request = publish::WithSettings({}, *settings);
      p.publisher = [request](const std::string& record, const std::string& station,
                              std::string& why) -> std::unique_ptr<cli::ProductionPublisher> {
        return publish::StationPublisher::Start(
            request, record, station,
            [](const std::string& text) {
              std::fprintf(stderr, "ordevan-cli: publish: %s\n", text.c_str());
              std::fflush(stderr);
            },
            why);
      };
#else
      std::cerr << "ordevan-cli: --publish: this build has no publisher (it is not built on this "
                   "system)\n";
      return kExitUsage;
#endif
    }
    return production == "line" ? cli::RunLine(steps, p) : cli::RunStation(steps, p);
  }
  options.logFile = logFile;
  options.logTimestamps = settings->logTimestamps.value_or(false);
  options.maintenance = settings->maintenance.value_or(MaintenancePolicy::kAuto);
  options.station = settings->station.value_or("");
  options.operatorName = settings->operatorName.value_or("");
  options.workOrder = settings->workOrder.value_or("");
  options.product = settings->product.value_or("");
  options.simulatedPort = simulated;

  cli::PasswordSource passwords(passwordFile);
  if (!passwords.Load(error)) {
    std::cerr << "ordevan-cli: " << error << "\n";
    return kExitUsage;
  }
  if (passwords.HasFile()) {
    if (auto problem = cli::PasswordFileProblem(steps, passwords.FileLines())) {
      std::cerr << "ordevan-cli: " << *problem << "\n";
      return kExitUsage;
    }
  }
  cli::CliUi ui(json);
  ui.SetProgressLines(json);
  ui.SetPasswordSource(&passwords);
  Console console(ui, RealClock(), options);
  if (!console.HoldsProgramDirectory()) {
    std::cerr << "ordevan-cli: " << console.ProgramDirectoryRefusal() << "\n";
    return kExitUsage;
  }
  if (!logFile.empty() && !console.LogFileOpen()) {
    std::cerr << "ordevan-cli: cannot write the log file " << logFile << "\n";
    return kExitUsage;
  }
  std::unique_ptr<RecordFile> recorder;
  if (recordFile) {
    std::string why;
    recorder = RecordFile::Open(*recordFile, {}, why);
    if (!recorder) {
      std::cerr << "ordevan-cli: cannot write the cycle record file " << *recordFile << ": " << why
                << "\n";
      return kExitUsage;
    }
  }
  // From here on a signal ends the run at its next safe point, with every file and the port
  // released on the way out.
  cli::InstallStopSignals(console.StopRequest());
  // SIGHUP, from logrotate or a closed terminal, never cuts the run short; it reopens the log
  // file and the record file.
  std::vector<std::atomic<bool>*> reopen{&console.LogReopenRequest()};
  if (recorder) reopen.push_back(&recorder->ReopenRequest());
  cli::InstallLogReopenSignal(reopen);
  passwords.SetStopFlag(&console.StopRequest());
  ui.SetStopFlag(&console.StopRequest());
  OnInitialUpdate(console);
  ui.TakeStepLog();

  cli::Session session{console, ui, recorder.get(), cli::SettingsOfJob(steps), reconnect};
  // The records name the job run; the rest comes from the configuration.
  RecordStation context;
  context.jobSha256 = jobSha256;
  session.station = &context;
  int exitCode = kExitOk;
  const std::size_t lastPasswordStep = LastPasswordStep(steps);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const cli::Step& step = steps[i];
    ui.BeginStep(step.spec->passwordLimits);
    cli::StepResult result = step.spec->run(session, step.args);
    // Nothing keeps a password past the last step that sends one.
    if (i >= lastPasswordStep) passwords.Forget();
    ui.ReportWatchWarnings();
    if (json) {
      ui.PrintJson(cli::DumpJson(cli::StepObject(step, result, ui)));
    } else {
      cli::PrintStepText(step, result, ui);
    }
    if (result.outcome != Verdict::kOk) {
      exitCode = cli::ExitCodeOf(result.outcome);
      break;
    }
    if (console.StopRequested()) break;
  }
  // A signal outranks what the step it cut short reports; a lost standard output is a failure.
  if (const int signal = cli::StopSignal()) {
    ui.PrintError(std::string("stopped by ") + cli::StopSignalName(signal) +
                  "; the run ends here");
    return kExitSignalBase + signal;
  }
  if (ui.OutputFailed()) return kExitFailed;
  return exitCode;
}
