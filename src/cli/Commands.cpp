/*
 * Carries out a parsed command line and turns the outcome into an exit code. RunRecordsCommand
 * answers the commands that need no unit and returns nothing when none of them is named, which
 * leaves the words for RunUnitCommand. That one takes station, line or list off the front of the
 * tokens, lays the command line over the workstation's settings, reads the steps, and ends in a
 * listing, a dry run, a production run or a plain step run. It writes to the CommandLine it is
 * given: the command word goes and a job's steps come in, so one object serves one call. Steps and
 * job are checked before a simulated unit is started for them.
 */
#include "cli/Commands.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "cli/PasswordSource.h"
#include "cli/StandardInput.h"
#include "cli/StepRun.h"
#include "config/Configuration.h"
#include "console/PortList.h"
#include "console/SimulatedUnit.h"
#include "job/JobFile.h"
#include "job/JobLoad.h"
#include "job/StepTable.h"
#include "platform/Sha256.h"
#include "records/RecordVerify.h"
#include "records/SocketYield.h"
#include "station/ExitCodes.h"
#include "station/Production.h"
#include "station/Signals.h"
#include "station/Station.h"
#include "station/UnitList.h"
#ifdef ORDEVAN_WITH_PUBLISH
#include "publish/StationPublisher.h"
#endif

namespace ordevan::cli {
namespace {

using station::kExitFailed;
using station::kExitOk;
using station::kExitSignalBase;
using station::kExitUsage;

// ordevan-cli verify-records FILE...: each file's hash chain and each line's schema, the files
// in the order they were written. 0 whole, 1 broken (the first broken link named) or a file
// that cannot be read, 2 no file given.
int RunVerifyRecords(const std::vector<std::string>& tokens) {
  // The command word itself is tokens[0], so one file makes two tokens and the loop below starts
  // at 1.
  if (tokens.size() < 2) {
    return UsageError("verify-records needs at least one record file");
  }
  RecordVerifier verifier;
  bool whole = true;
  // One verifier goes through all the files, so what it holds at the end of one file carries into
  // the next. The loop ends at the first file that does not hold; later ones are not opened.
  for (std::size_t i = 1; i < tokens.size() && whole; ++i) {
    if (IsStandardInput(tokens[i])) {
      whole = verifier.Check(std::cin, std::string(kStandardInputName));
      continue;
    }
    // Binary, because text mode on Windows turns CR LF into LF and the verifier would get other
    // bytes than the file holds.
    std::ifstream in(tokens[i], std::ios::binary);
    if (!in) {
      // Returning here skips the report after the loop, so what was found in the files before this
      // one is printed first.
      std::cout << VerifyText(verifier) << std::flush;
      std::cerr << "ordevan-cli: cannot read the record file " << tokens[i] << "\n";
      return kExitFailed;
    }
    whole = verifier.Check(in, tokens[i]);
  }
  std::cout << VerifyText(verifier) << std::flush;
  // A full disk or a closed pipe may show only once the buffer is flushed. Without this test the
  // run could exit with 0 although the report never arrived.
  if (!std::cout) {
    std::cerr << "ordevan-cli: cannot write to standard output\n";
    return kExitFailed;
  }
  return whole ? kExitOk : kExitFailed;
}

// ordevan-cli stats FILE...: socket yield from cycle records.
int RunStats(const std::vector<std::string>& tokens, bool json, std::optional<uint64_t> socketLife,
             const std::optional<std::string>& html) {
  if (tokens.size() < 2) {
    return UsageError("stats needs at least one record file");
  }
  YieldReport report;
  report.socketLife = socketLife;
  // Every file adds to the same report, so the yield is that of all of them together. A file that
  // cannot be opened ends the run with no report at all, rather than with figures that leave it
  // out.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (IsStandardInput(tokens[i])) {
      AddRecords(std::cin, report);
      continue;
    }
    std::ifstream in(tokens[i]);
    if (!in) {
      std::cerr << "ordevan-cli: cannot read the record file " << tokens[i] << "\n";
      return kExitFailed;
    }
    AddRecords(in, report);
  }
  // Runs once, after the last file and before any output, since the page and the text or JSON are
  // all made from this report.
  FlagWeakSockets(report);
  if (html) {
    std::string why;
    if (!WriteYieldPage(*html, report, why)) {
      std::cerr << "ordevan-cli: the report " << *html << " cannot be written: " << why << "\n";
      return kExitFailed;
    }
  }
  // Comes after the page: when the page cannot be written, nothing is printed on standard output.
  // The newline is added for JSON only; the text is printed as it comes.
  std::cout << (json ? YieldJson(report) + "\n" : YieldText(report)) << std::flush;
  if (!std::cout) {
    std::cerr << "ordevan-cli: cannot write to standard output\n";
    return kExitFailed;
  }
  return kExitOk;
}

// Goes to standard error so that standard output holds the result alone, which a program may be
// reading as JSON.
void Say(const std::string& text) {
  std::fprintf(stderr, "ordevan-cli: %s\n", text.c_str());
  std::fflush(stderr);
}

// ordevan-cli list: every unit that answers on the port list, with its settings.
int RunList(const std::vector<std::string>& ports, bool json) {
  std::vector<std::string> notes;
  const std::vector<station::UnitReport> units = station::ListUnits(ports, notes);
  for (const std::string& note : notes) Say(note);
  // JSON is printed even when no unit answered: "units" is then an empty array and the exit code
  // below still says failed. A reader of the output has to expect both together.
  if (json) {
    station::Json list = station::Json::array();
    for (const station::UnitReport& u : units) list.push_back(station::UnitObject(u));
    station::Json object = station::JsonObject();
    object["units"] = list;
    std::cout << station::DumpJson(object) << "\n";
  } else {
    for (const station::UnitReport& u : units) std::cout << station::UnitLine(u) << "\n";
  }
  std::cout << std::flush;
  if (!std::cout) {
    Say("cannot write to standard output");
    return kExitFailed;
  }
  if (units.empty()) {
    Say("no unit answered on any port");
    return kExitFailed;
  }
  return kExitOk;
}

// station, line or list, taken off the front of the steps; empty for none of them.
std::string TakeProductionCommand(std::vector<std::string>& tokens) {
  // Looks at the first word only. "station" further along stays among the tokens and reaches the
  // step parser as any other word would.
  if (tokens.empty() || (tokens[0] != "station" && tokens[0] != "line" && tokens[0] != "list")) {
    return {};
  }
  // Copied before the erase, which shifts the remaining words down over the first element.
  std::string command = tokens[0];
  tokens.erase(tokens.begin());
  return command;
}

// The workstation's defaults, under what the command line says.
std::optional<Settings> WorkstationSettings(const CommandLine& line, std::string& error) {
  // Holds only what was given on the command line. A member left empty means "not said here", so a
  // default must not be filled in at this point: it would count as the user's word and hide the
  // configuration's.
  Settings commandLine;
  commandLine.station = line.stationName;
  commandLine.operatorName = line.operatorName;
  commandLine.workOrder = line.workOrder;
  commandLine.product = line.product;
  commandLine.ports = line.ports;
  commandLine.dataDir = line.dataDir;
  commandLine.record = line.recordFile;
  // The log file is a plain string in CommandLine, not an optional, so empty text stands for "not
  // given" and must not be passed on as a value.
  if (!line.logFile.empty()) commandLine.logFile = line.logFile;
  commandLine.logTimestamps = line.logTimestamps;
  if (line.maintenance) commandLine.maintenance = ParseMaintenancePolicy(*line.maintenance);
  return ResolveSettings(commandLine, {line.configFile, line.noConfig}, DefaultConfigSources(),
                         error);
}

// The simulated unit's port once it has started; empty when it could not (and said so).
std::string StartSimulated(const CommandLine& line) {
  const std::string simulated = StartSimulatedUnit(line.simulatedStart);
  if (simulated.empty()) {
    std::cerr << "ordevan-cli: the simulated unit could not start" << kSimulatedUnitLimit << "\n";
  }
  return simulated;
}

// --job -: the job's text from standard input, its files found from the working directory.
bool ReadJobFromStandardInput(std::vector<std::string>& tokens, std::string& error,
                              std::string& sha256) {
  std::string text;
  // The size limit is the one named for job files, so a pipe that does not end cannot fill the
  // memory. The error gets the option's name in front, as there is no file name to show.
  if (!ReadStandardInput(job::kMaxJobFileBytes, text, error)) {
    error = "--job -: " + error;
    return false;
  }
  // The hash is taken over the bytes as they were read, before parsing, so even a changed blank or
  // line end gives another sum.
  platform::Sha256 digest;
  digest.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::array<uint8_t, 32> sum{};
  if (!digest.Finish(sum)) {
    error = "--job -: the job's SHA-256 could not be computed";
    return false;
  }
  sha256 = platform::Sha256Text(sum);
  return job::ParseJobText(text, std::string(kStandardInputName), tokens, error);
}

// The steps of the job file, followed by those of the command line; an exit code when they
// do not hold. A sealed job is verified whole here, before any port is opened.
std::optional<int> ReadSteps(CommandLine& line, const Settings& settings, bool production,
                             std::vector<job::Step>& steps, job::LoadedJob& loaded) {
  std::string error;
  // A setting that no source gives counts as false: plain jobs are then allowed.
  const bool requireSealed = settings.requireSealedJobs.value_or(false);
  // Those known before the job is read, then those its steps add.
  if (const auto conflict = StandardInputConflict(line, {}, production)) {
    return UsageError(*conflict);
  }
  if (line.jobFile && IsStandardInput(*line.jobFile)) {
    // No seal covers what comes down a pipe.
    if (requireSealed) {
      return InputError("--job -: a plain job, and require-sealed-jobs is set: only sealed jobs "
                        "run");
    }
    // Fills by hand the tokens, the hash and the name that the rest of the run takes from the
    // loaded job, since LoadJob is not called on this path.
    if (!ReadJobFromStandardInput(loaded.tokens, error, loaded.sha256)) return InputError(error);
    loaded.name = std::string(kStandardInputName);
  } else if (line.jobFile) {
    job::JobLoadRules rules;
    rules.requireSealed = requireSealed;
    rules.trustedKeyFolders = job::DefaultTrustedKeyFolders();
    rules.now = int64_t(std::time(nullptr));
    if (!job::LoadJob(*line.jobFile, rules, loaded, error)) return InputError(error);
  }
  // Asked only when the command line has steps of its own. The job pointer is null when those
  // steps stand alone, so the sealed-jobs rule is put to them as well.
  if (!line.tokens.empty()) {
    if (const auto why = job::ExtraStepsProblem(line.jobFile ? &loaded : nullptr, requireSealed)) {
      return UsageError(*why);
    }
  }
  // Those known before the job is read, then those its steps add.
  if (const auto conflict = StandardInputConflict(line, {}, production)) {
    return UsageError(*conflict);
  }
  // The job's steps come first and the command line's are appended: a job of steps A, B and a
  // command line with C run as A, B, C. The tokens are copied, so the loaded job keeps its own
  // list, and the joined list replaces the one in the CommandLine.
  if (line.jobFile) {
    std::vector<std::string> fromJob = loaded.tokens;
    fromJob.insert(fromJob.end(), line.tokens.begin(), line.tokens.end());
    line.tokens = std::move(fromJob);
  }
  if (!job::ParseSteps(line.tokens, steps, error)) return UsageError(error);
  // Which steps name standard input is known only once they are parsed, so this check cannot move
  // up to the earlier ones.
  if (const auto conflict = StandardInputConflict(line, steps, production)) {
    return UsageError(*conflict);
  }
  return std::nullopt;
}

// What a station or a line runs with.
station::ProductionOptions ProductionOptionsOf(const CommandLine& line, const Settings& settings,
                                               const ConsoleOptions& console,
                                               const job::LoadedJob& loaded) {
  // The settings are optionals, and here the unset ones get their final value: empty text, false,
  // or the automatic maintenance policy. The record file, the control path and the cycle count
  // stay optional, so "not given" still reaches the run.
  station::ProductionOptions p;
  p.ports = console.ports;
  p.programDirectory = console.programDirectory;
  p.recordFile = settings.record;
  p.controlPath = line.controlPath;
  p.logFile = settings.logFile.value_or("");
  p.logTimestamps = settings.logTimestamps.value_or(false);
  p.maintenance = settings.maintenance.value_or(MaintenancePolicy::kAuto);
  p.station = settings.station.value_or("");
  p.operatorName = settings.operatorName.value_or("");
  p.lot = line.lot.value_or("");
  p.workOrder = settings.workOrder.value_or("");
  p.product = settings.product.value_or("");
  p.jobSha256 = loaded.sha256;
  p.sealed = loaded.sealed;
  p.cycles = line.cycles;
  p.json = line.json;
  p.reconnect = line.reconnect;
  p.reuseUnitBuffer = line.reuseUnitBuffer;
  p.attest = line.attest;
  // Each call makes a fresh source. The file name is captured by value, so the function does not
  // depend on the CommandLine living on. When loading fails the source is emptied and still
  // returned, so the caller gets an object and not null.
  p.makePasswords = [file = line.passwordFile]() -> std::unique_ptr<job::PasswordSupply> {
    auto passwords = std::make_unique<PasswordSource>(file);
    std::string error;
    // Checked before any unit was set up; a file gone since fails the attestation.
    if (!passwords->Load(error)) passwords->Forget();
    return passwords;
  };
  p.simulatedPort = console.simulatedPort;
  p.makeUi = [json = line.json, quiet = line.quiet, verbose = line.verbose](
                 const std::string& port, bool inLine) {
    auto ui = std::make_unique<CliUi>(json);
    ui->SetQuiet(quiet);
    ui->SetVerbose(verbose);
    // The units of a line share one terminal, so progress is turned off and each line of text
    // starts with the port, such as "[COM3] ". JSON gets no prefix, as that would make the output
    // unreadable to a parser.
    if (inLine) {
      ui->SetTerminalProgress(false);
      if (!json) ui->SetLinePrefix("[" + port + "] ");
    }
    return std::unique_ptr<station::StationUi>(std::move(ui));
  };
  return p;
}

}  // namespace

int RunUnitCommand(CommandLine& line) {
  // Has to come first, since it removes the command word and what follows treats the remaining
  // tokens as steps. An empty result means that the steps run on their own.
  const std::string production = TakeProductionCommand(line.tokens);
  // Refused instead of ignored: a plain step run has no place to put these values, so the user
  // would believe that, say, a cycle count applied.
  if ((production.empty() || production == "list") &&
      (line.cycles || line.controlPath || line.lot || line.reuseUnitBuffer ||
       line.publishRecords || line.attest)) {
    return UsageError("--cycles, --control, --lot, --publish, --reuse-unit-buffer and --attest "
                      "belong to station and line");
  }
  std::string error;
  const auto settings = WorkstationSettings(line, error);
  if (!settings) return InputError(error);
  const auto& ports = settings->ports;

  // This branch returns on every path, so from here on the command is station, line or none. The
  // dry run is answered before a simulated unit would be started.
  if (production == "list") {
    if (!line.tokens.empty() || line.jobFile) return UsageError("list takes no steps");
    if (line.dryRun) {
      return DryRunList({ScanPortList(ports), line.simulate, {}}, line.json, stdout, stderr);
    }
    std::string simulated;
    if (line.simulate && (simulated = StartSimulated(line)).empty()) return kExitFailed;
    return RunList(ScanPortList(ports, simulated), line.json);
  }
  // Looks at the resolved settings, so ports from the configuration will do as well as --ports.
  if (production == "line" && !ports) {
    return UsageError("a line needs its units' ports: --ports A,B,...");
  }
  std::vector<job::Step> steps;
  job::LoadedJob loaded;
  // Tests whether there is a code, not its value. On success the steps and the loaded job are
  // filled, and the tokens hold the job's steps too.
  if (const auto code = ReadSteps(line, *settings, !production.empty(), steps, loaded)) {
    return *code;
  }
  // Only a station counts a quota's parts: steps run on their own would program uncounted,
  // and a line would keep one count per unit.
  if (loaded.sealed && loaded.sealed->job.Quota() && production != "station" && !line.dryRun) {
    return UsageError(production == "line"
                          ? "a sealed job with a quota runs on a station, not on a line"
                          : "a sealed job with a quota runs on a station only (ordevan-cli station "
                            "--job ...), which counts its parts");
  }
  // The station job is built here to find a step list that a station cannot run, and to learn
  // whether the job itself asks for attestation. The run is later given the steps, not this
  // object.
  if (!production.empty()) {
    station::StationJob job;
    if (!station::MakeStationJob(steps, job, error)) return UsageError(error);
    if (line.attest || job.attest) {
      // A trial load that shows a bad password file before any unit is touched. This source ends
      // with the block; the run makes its own through makePasswords.
      PasswordSource passwords(line.passwordFile);
      if (!passwords.Load(error)) return UsageError(error);
      // The line's units set up side by side: one prompt on one terminal cannot serve them.
      if (production == "line" && !line.passwordFile) {
        return UsageError("a line attests its units' buffers with the password of "
                          "--password-file FILE");
      }
    }
  }
  // The job came from standard input already; a data file from there is read whole now.
  StandardInputCopy standardInputData;
  // Stops at the first file step that names standard input, as the stream can be read only once.
  // The copy comes before the dry run because that needs its path too, and it is declared outside
  // the loop so that it outlives the runs that are handed the path.
  for (const job::Step& step : steps) {
    if (step.spec->kind == job::StepKind::kFile && IsStandardInput(step.args[0])) {
      if (!standardInputData.Make(error)) return InputError(error);
      break;
    }
  }
  // Returns before a simulated unit is started and before a program directory is looked for, so a
  // dry run works without either.
  if (line.dryRun) {
    job::DryRunRequest request{ScanPortList(ports), line.simulate, loaded.sealed.get(),
                               standardInputData.Path()};
    return DryRun(steps, request, line.passwordFile, line.json, stdout, stderr);
  }

  ConsoleOptions options;
  // The port is assigned inside the condition. An empty one means that the unit did not start,
  // which StartSimulated has already told, so only the exit code is left to give. Without
  // --simulate the port stays empty.
  if (line.simulate && (options.simulatedPort = StartSimulated(line)).empty()) return kExitFailed;
  options.ports = ScanPortList(ports, options.simulatedPort);
  options.programDirectory = ProgramDirectory(settings->dataDir);
  if (options.programDirectory.empty()) {
    return InputError("no writable program directory (use --data-dir)");
  }
  if (!production.empty()) {
    station::ProductionOptions p = ProductionOptionsOf(line, *settings, options, loaded);
    if (line.publishRecords) {
#ifdef ORDEVAN_WITH_PUBLISH
      // Started from an empty request, so what is published follows the settings alone. The lambda
      // captures the request by value: it is called from the run below, after this block has
      // ended, when a reference would dangle.
      const publish::PublishRequest request = publish::WithSettings({}, *settings);
      p.publisher = [request](const std::string& record, const std::string& station,
                              std::string& why) -> std::unique_ptr<station::ProductionPublisher> {
        return publish::StationPublisher::Start(
            request, record, station,
            [](const std::string& text) {
              std::fprintf(stderr, "ordevan-cli: publish: %s\n", text.c_str());
              std::fflush(stderr);
            },
            why);
      };
#else
      return UsageError("--publish: this build has no publisher (it is not built on this "
                        "system)");
#endif
    }
    return production == "line" ? station::RunLine(steps, p) : station::RunStation(steps, p);
  }
  StepRun run;
  // Starts from the ports, program directory and simulated port set above; the names and log
  // settings follow with the same defaults as in ProductionOptionsOf. A new setting that both
  // kinds of run need has to be added in both places.
  run.console = options;
  run.console.logFile = settings->logFile.value_or("");
  run.console.logTimestamps = settings->logTimestamps.value_or(false);
  run.console.maintenance = settings->maintenance.value_or(MaintenancePolicy::kAuto);
  run.console.station = settings->station.value_or("");
  run.console.operatorName = settings->operatorName.value_or("");
  run.console.workOrder = settings->workOrder.value_or("");
  run.console.product = settings->product.value_or("");
  run.recordFile = settings->record;
  run.passwordFile = line.passwordFile;
  run.jobSha256 = loaded.sha256;
  run.sealed = loaded.sealed;
  run.standardInputCopy = standardInputData.Path();
  run.json = line.json;
  run.reconnect = line.reconnect;
  run.quiet = line.quiet;
  run.verbose = line.verbose;
  return RunSteps(steps, run);
}

// publish is told by its flag, the other two by the first token. An empty result means that none
// was named and is not a failure; a caller must test for presence, since success is the value 0.
std::optional<int> RunRecordsCommand(const CommandLine& line) {
  const std::vector<std::string>& tokens = line.tokens;
  const bool stats = !tokens.empty() && tokens[0] == "stats";
  if (!stats && (line.statsHtml || line.socketLife)) {
    return UsageError("--html and --socket-life belong to stats");
  }
  std::string error;
#ifdef ORDEVAN_WITH_PUBLISH
  if (line.publish) {
    Settings commandLine;
    commandLine.station = line.stationName;
    const auto settings = ResolveSettings(commandLine, {line.configFile, line.noConfig},
                                          DefaultConfigSources(), error);
    if (!settings) return InputError(error);
    // The flag and the handlers are in place before publishing starts, so that a stop signal can
    // end it in an orderly way.
    std::atomic<bool> stop{false};
    station::InstallStopSignals(stop);
    const int code = publish::RunPublish(line.publishRequest, *settings, stop);
    // A failure keeps its own code even when a signal came. Only a run that ended with 0 reports
    // the signal: after signal 2 it returns kExitSignalBase + 2.
    if (const int signal = station::StopSignal()) return code == 0 ? kExitSignalBase + signal : code;
    return code;
  }
#endif
  const bool records = stats || (!tokens.empty() && tokens[0] == "verify-records");
  if (records) {
    if (const auto conflict = StandardInputConflict(line, {}, false, true)) {
      return UsageError(*conflict);
    }
  }
  if (stats) {
    // The option wins, and the configuration is read only when it is missing, so with
    // --socket-life a broken configuration file does not stop the report. If neither gives a
    // value, the report is made with no socket life.
    std::optional<uint64_t> socketLife = line.socketLife;
    if (!socketLife) {
      Settings none;
      if (const auto settings = ResolveSettings(none, {line.configFile, line.noConfig},
                                                DefaultConfigSources(), error)) {
        if (settings->socketLife) socketLife = std::stoull(*settings->socketLife);
      } else {
        return InputError(error);
      }
    }
    return RunStats(tokens, line.json, socketLife, line.statsHtml);
  }
  if (!tokens.empty() && tokens[0] == "verify-records") return RunVerifyRecords(tokens);
  return std::nullopt;
}

}  // namespace ordevan::cli
