#include "station/Production.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "catalogue/DeviceSelectionHandlers.h"
#include "station/ControlServer.h"
#include "station/ExitCodes.h"
#include "platform/LocalIo.h"
#include "station/ServiceStatus.h"
#include "station/Signals.h"
#include "station/Station.h"
#include "station/UnitList.h"
#include "console/Console.h"
#include "console/LogFile.h"
#include "console/ProgramDirectoryLock.h"
#include "job/StepTable.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "records/CycleCounter.h"
#include "records/CycleJournal.h"
#include "records/ConsoleRecords.h"
#include "records/RecordFile.h"

namespace ordevan::station {
namespace {

using job::Step;
using platform::kLocalServerSockets;
using platform::TerminalLines;

void Say(const std::string& text) {
  std::fprintf(stderr, "ordevan-cli: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string Canonical(const std::string& port) {
  std::error_code ec;
  const auto path = std::filesystem::canonical(platform::PathFromUtf8(port), ec);
  return ec ? port : platform::Utf8FromPath(path);
}

std::string_view StartAnswerText(StartAnswer answer) {
  switch (answer) {
    case StartAnswer::kStarted: return "started";
    case StartAnswer::kBusy: return "a cycle runs: start again once it has ended";
    case StartAnswer::kNotReady: return "the station is not ready";
    case StartAnswer::kAutomatic: return "the station runs its --cycles by itself";
  }
  return "refused";
}

// The state of every unit as the broker's retained status: for each unit what the control
// socket's status reply says of it.
class PublishedStatus {
 public:
  PublishedStatus(ProductionPublisher& publisher, std::string station, std::vector<std::string> ports)
      : publisher_(publisher), station_(std::move(station)), ports_(std::move(ports)),
        units_(ports_.size()) {}

  // From any unit's thread.
  void Changed(std::size_t unit, const StationChange& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unit >= units_.size()) return;
    units_[unit] = change;
    Json units = Json::array();
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (!units_[i]) continue;
      const StationChange& c = *units_[i];
      Json u;
      u["unit"] = JsonText(ports_[i]);
      u["state"] = StationStateName(c.state);
      u["station"] = JsonText(c.station);
      u["last_cycle"] = c.lastCycle ? Json(*c.lastCycle) : Json();
      u["cycles"] = c.cycles;
      u["passed"] = c.passed;
      if (!c.detail.empty()) u["detail"] = JsonText(c.detail);
      units.push_back(u);
    }
    Json status;
    status["station"] = JsonText(station_);
    // A station's own state; a line is online while it runs, its units' states beside it.
    status["state"] = units_.size() == 1 ? std::string(StationStateName(change.state)) : "online";
    status["units"] = units;
    status["time"] = RecordTimeNow();
    publisher_.SetStatus(DumpJson(status));
  }

 private:
  ProductionPublisher& publisher_;
  const std::string station_;
  const std::vector<std::string> ports_;
  std::mutex mutex_;
  std::vector<std::optional<StationChange>> units_;
};

// One unit of a line (or a station's only one): its seam, its console and its station.
struct Unit {
  std::string port;
  std::unique_ptr<StationUi> ui;
  std::unique_ptr<Console> console;
  std::unique_ptr<job::PasswordSupply> passwords;
  std::unique_ptr<Station> station;
};

class Production final : public ControlHandler {
 public:
  Production(const ProductionOptions& options, bool line) : options_(options), line_(line) {}
  ~Production() override {
    // The control thread asks the stations; it ends before they go.
    server_.reset();
  }
  int Run(const std::vector<Step>& steps);

  Json Units() override {
    std::lock_guard<std::mutex> lock(unitsMutex_);
    Json units = Json::array();
    for (const Unit& u : units_) units.push_back(u.station->StateObject());
    return units;
  }

  Json Start(const std::optional<std::string>& which) override {
    std::lock_guard<std::mutex> lock(unitsMutex_);
    Json reply;
    Json started = Json::array(), refused = Json::array();
    bool named = !which;
    for (const Unit& u : units_) {
      if (which && *which != u.port) continue;
      named = true;
      const StartAnswer answer = u.station->RequestStart();
      if (answer == StartAnswer::kStarted) {
        started.push_back(JsonText(u.port));
      } else {
        refused.push_back({{"unit", JsonText(u.port)}, {"detail", StartAnswerText(answer)}});
      }
    }
    if (!named) {
      std::string names;
      for (const Unit& u : units_) names += (names.empty() ? "" : ", ") + u.port;
      reply["ok"] = false;
      reply["detail"] = JsonText("no unit \"" + *which + "\"; the units are " + names);
      return reply;
    }
    reply["ok"] = refused.empty() && !started.empty();
    reply["started"] = started;
    reply["refused"] = refused;
    return reply;
  }

  void Stop() override {
    if (status_) status_->Stopping();
    std::lock_guard<std::mutex> lock(unitsMutex_);
    // The socket listens before the units are found: a stop that early holds for them too.
    stopAsked_ = true;
    for (const Unit& u : units_) u.station->RequestStop();
  }

 private:
  bool OpenOwnFiles(const StationJob& job);
  // The name the broker's status goes under: the station's (or the line's) given, else the
  // host's.
  std::string StatusName() const {
    return options_.station.empty() ? RecordHostName() : options_.station;
  }
  bool SetUp(const std::vector<std::string>& ports, const StationJob& job, int& exitCode);
  // The program directory of the unit on `port`: a line gives each its own folder.
  std::string UnitDirectory(const std::string& port) const;
  // What an earlier run left in each unit's directory, before anything is sent: the cycle
  // numbers must go on soundly, and a cycle that run began and never recorded (its journal) is
  // recorded now as interrupted, with the parts to check told. The exit code when the start
  // ends here (a damaged file is named: a usage error), else 0.
  int TakeUpKeptFiles(const std::vector<std::string>& ports);
  int RecordCycleCutShort(const std::string& directory);
  bool ConnectAll();
  void RunAll();
  int ExitCode() const;
  void WatchTerminal();

  const ProductionOptions& options_;
  bool line_;
  std::unique_ptr<ProgramDirectoryLock> lineLock_;
  std::unique_ptr<RecordFile> recorder_;
  std::unique_ptr<ControlServer> server_;
  std::unique_ptr<ServiceStatus> status_;
  std::unique_ptr<ProductionPublisher> publisher_;
  std::unique_ptr<PublishedStatus> published_;
  std::mutex unitsMutex_;  // units_ grows on the main thread while the control thread looks
  std::vector<Unit> units_;
  bool stopAsked_ = false;  // under unitsMutex_
  std::unique_ptr<TerminalLines> terminal_;
  std::atomic<bool> finished_{false};
};

// What a station needs besides its unit: its data files, its record file, its control socket
// and its log file. Each that is missing is a usage error found before any port is opened.
bool Production::OpenOwnFiles(const StationJob& job) {
  for (const Step& step : job.setup) {
    if (step.spec->kind != job::StepKind::kFile) continue;
    const std::string& file = step.args[0];
    const int fd = platform::OpenFd(file, platform::kOpenRead | platform::kOpenNoWait);
    platform::FileStatus st;
    const bool read = fd >= 0 && platform::StatFd(fd, st);
    const int error = errno;
    if (fd >= 0) platform::CloseFd(fd);
    if (!read || !st.regular) {
      Say("the data file " + file + " cannot be read: " +
          (read ? std::string(st.directory ? "it is a directory" : "it is no regular file")
                : std::string(std::strerror(error))));
      return false;
    }
  }
  const std::string& directory = options_.programDirectory;
  const std::string record =
      options_.recordFile.value_or(directory + kDefaultRecordFileName);
  std::string why;
  recorder_ = RecordFile::Open(record, {}, why);
  if (!recorder_) {
    Say("cannot write the cycle record file " + record + ": " + why);
    return false;
  }
  if (options_.publisher) {
    publisher_ = options_.publisher(record, StatusName(), why);
    if (!publisher_) {
      Say("--publish: " + why);
      return false;
    }
  }
  if (!kLocalServerSockets) {
    // No control socket here: only a run of --cycles has a trigger.
    if (options_.controlPath || !options_.cycles) {
      Say("this system has no control socket, so a station or a line runs with --cycles N and "
          "without --control");
      return false;
    }
  } else {
    const std::string control = options_.controlPath.value_or(directory + kDefaultControlName);
    server_ = ControlServer::Open(control, *this, why);
    if (!server_) {
      Say("the control interface cannot listen: " + why + " (give another path with --control)");
      return false;
    }
  }
  if (!options_.logFile.empty()) {
    LogFile log;
    if (!log.Open(options_.logFile, false, {})) {
      Say("cannot write the log file " + options_.logFile);
      return false;
    }
  }
  return true;
}

bool Production::SetUp(const std::vector<std::string>& ports, const StationJob& job, int& exitCode) {
  exitCode = kExitUsage;
  const std::string& directory = options_.programDirectory;
  const bool terminal = !options_.cycles && (terminal_ = TerminalLines::Open()) != nullptr;
  if (publisher_) published_ = std::make_unique<PublishedStatus>(*publisher_, StatusName(), ports);
  for (const std::string& port : ports) {
    Unit unit;
    unit.port = port;
    unit.ui = options_.makeUi(port, line_);
    ConsoleOptions co;
    co.ports = {port};
    co.programDirectory = UnitDirectory(port);
    if (line_) {
      std::error_code ec;
      std::filesystem::create_directories(platform::PathFromUtf8(co.programDirectory), ec);
      if (ec) {
        Say("cannot make the unit's program directory " + co.programDirectory + ": " + ec.message());
        return false;
      }
    }
    co.logFile = options_.logFile;
    co.logTimestamps = options_.logTimestamps;
    co.maintenance = options_.maintenance;
    co.station = options_.station;
    co.operatorName = options_.operatorName;
    co.workOrder = options_.workOrder;
    co.product = options_.product;
    co.simulatedPort = options_.simulatedPort;
    unit.console = std::make_unique<Console>(*unit.ui, RealClock(), co);
    unit.console->Port().SetExchangeObserver(unit.ui->ExchangeWatcher());
    if (!unit.console->HoldsProgramDirectory()) {
      Say(unit.console->ProgramDirectoryRefusal());
      return false;
    }
    if (!options_.logFile.empty() && !unit.console->LogFileOpen()) {
      Say("cannot write the log file " + options_.logFile);
      return false;
    }
    StationOptions so;
    so.unit = port;
    so.who.station = options_.station.empty() || !line_ ? options_.station
                                                        : options_.station + ":" + port;
    so.who.operatorName = options_.operatorName;
    so.who.lot = options_.lot;
    so.who.workOrder = options_.workOrder;
    so.who.product = options_.product;
    so.who.jobSha256 = options_.jobSha256;
    if (options_.sealed) {
      so.who.packageSha256 = options_.sealed->job.PackageSha256Hex();
      so.who.signerKeyId = options_.sealed->job.SignerKeyId();
    }
    so.sealed = options_.sealed;
    so.attest = options_.attest;
    if (options_.makePasswords) {
      unit.passwords = options_.makePasswords();
      so.passwords = unit.passwords.get();
    }
    so.reconnect = options_.reconnect;
    so.reuseUnitBuffer = options_.reuseUnitBuffer;
    so.cycles = options_.cycles;
    so.json = options_.json;
    so.terminal = terminal;
    so.onChange = [status = status_.get(), published = published_.get(),
                   index = units_.size()](const StationChange& change) {
      status->Changed(index, change);
      if (published) published->Changed(index, change);
    };
    ControlServer* server = server_.get();
    unit.station = std::make_unique<Station>(*unit.console, *unit.ui, *recorder_, job, so,
                                             [server](const Json& event) {
                                               if (server) server->Publish(event);
                                             });
    OnInitialUpdate(*unit.console);
    unit.ui->TakeStepLog();
    std::lock_guard<std::mutex> lock(unitsMutex_);
    if (stopAsked_) unit.station->RequestStop();
    units_.push_back(std::move(unit));
  }
  exitCode = kExitOk;
  return true;
}

std::string Production::UnitDirectory(const std::string& port) const {
  const std::string& directory = options_.programDirectory;
  return line_ ? platform::WithSeparator(directory + UnitFolderName(port)) : directory;
}

int Production::TakeUpKeptFiles(const std::vector<std::string>& ports) {
  const std::vector<std::string> all{std::string()};
  for (const std::string& port : line_ ? ports : all) {
    const std::string directory = UnitDirectory(port);
    std::string error;
    if (!CycleCounter(directory).Last(error)) {
      Say(error);
      return kExitUsage;
    }
    if (const int code = RecordCycleCutShort(directory)) return code;
  }
  return kExitOk;
}

int Production::RecordCycleCutShort(const std::string& directory) {
  CycleJournal journal(directory);
  std::string error;
  // Only a note left behind needs the record file now.
  if (!journal.Find(error)) {
    if (error.empty()) return kExitOk;
    Say(error);
    return kExitUsage;
  }
  const std::string record =
      options_.recordFile.value_or(options_.programDirectory + kDefaultRecordFileName);
  const std::unique_ptr<RecordFile> recorder = RecordFile::Open(record, {}, error);
  if (!recorder) {
    Say("cannot write the cycle record file " + record + ": " + error);
    return kExitUsage;
  }
  const CycleCutShort taken = ordevan::RecordCycleCutShort(journal, *recorder);
  if (!taken.text.empty()) Say(taken.text);
  switch (taken.kind) {
    case CycleCutShort::Kind::kNone:
    case CycleCutShort::Kind::kAlreadyRecorded: return kExitOk;
    case CycleCutShort::Kind::kDamaged: return kExitUsage;
    case CycleCutShort::Kind::kFailed: return kExitFailed;
    case CycleCutShort::Kind::kRecorded: break;
  }
  if (!options_.logFile.empty()) {
    LogFile log;
    if (log.Open(options_.logFile, options_.logTimestamps, {})) log.WriteLine(taken.text);
  }
  return kExitOk;
}

// Every unit is found before any is set up: a line with a unit missing sends the others
// nothing but its question.
bool Production::ConnectAll() {
  std::vector<std::thread> threads;
  for (Unit& u : units_) threads.emplace_back([&u] { u.station->Connect(); });
  for (std::thread& t : threads) t.join();
  std::string missing;
  for (const Unit& u : units_) {
    if (u.station->ConnectVerdict() != Verdict::kOk) missing += (missing.empty() ? "" : ", ") + u.port;
  }
  if (missing.empty()) return true;
  if (units_.size() > 1) {
    Say("the line does not start: no unit was connected on " + missing +
        "; nothing more was sent to the other units");
  }
  return false;
}

void Production::WatchTerminal() {
  while (!finished_) {
    const TerminalLines::Got got = terminal_->Next();
    if (got == TerminalLines::Got::kEnd) return;
    if (got != TerminalLines::Got::kLine || finished_) continue;
    std::lock_guard<std::mutex> lock(unitsMutex_);
    for (const Unit& u : units_) {
      const StartAnswer answer = u.station->RequestStart();
      if (answer != StartAnswer::kStarted) {
        u.ui->PrintLine("Enter: " + std::string(StartAnswerText(answer)));
      }
    }
  }
}

void Production::RunAll() {
  std::thread terminal;
  if (terminal_) terminal = std::thread([this] { WatchTerminal(); });
  auto work = [](Unit& u) {
    if (u.station->Prepare()) u.station->Run();
  };
  if (units_.size() == 1) {
    work(units_[0]);
  } else {
    std::vector<std::thread> threads;
    for (Unit& u : units_) threads.emplace_back([&u, &work] { work(u); });
    for (std::thread& t : threads) t.join();
  }
  finished_ = true;
  if (terminal_) {
    terminal_->Wake();
    terminal.join();
  }
}

int Production::ExitCode() const {
  // The first signal asks for the stop after the current cycle, as a stop request does: a clean
  // stop, which the cycles judge (a service manager counts 143 as a failure). A second one cut
  // the run short.
  if (const int signal = StopSignal(); signal && StopSignalsTaken() > 1) {
    Say(std::string("stopped by ") + StopSignalName(signal) + "; the run ends here");
    return kExitSignalBase + signal;
  }
  // A unit that could not be found or set up, a fault, a failed cycle, a socket that failed:
  // the worst of the line decides.
  bool failed = false, socketFailed = false;
  for (const Unit& u : units_) {
    if (u.station->ConnectVerdict() != Verdict::kOk) return ExitCodeOf(u.station->ConnectVerdict());
    const Verdict worst = u.station->WorstCycle();
    failed = failed || u.station->Faulted() || u.ui->OutputFailed() ||
             (worst != Verdict::kOk && worst != Verdict::kSocketFailed);
    socketFailed = socketFailed || worst == Verdict::kSocketFailed;
  }
  if (failed) return kExitFailed;
  if (socketFailed) return kExitSocketFailed;
  for (const Unit& u : units_) {
    if (u.station->LimitReached()) return kExitQuotaReached;
  }
  return kExitOk;
}

int Production::Run(const std::vector<Step>& steps) {
  StationJob job;
  std::string error;
  if (!MakeStationJob(steps, job, error)) {
    Say(error);
    return kExitUsage;
  }
  std::vector<std::string> ports = options_.ports;
  if (line_) {
    if (auto problem = LinePortsProblem(ports)) {
      Say(*problem);
      return kExitUsage;
    }
    // The line's own files (records, control socket) are its directory's: one line there.
    lineLock_ = std::make_unique<ProgramDirectoryLock>(options_.programDirectory);
    if (!lineLock_->Held()) {
      Say(lineLock_->Refusal());
      return kExitUsage;
    }
  } else {
    // Nothing goes out while another console holds the directory.
    if (ProgramDirectoryLock check(options_.programDirectory); !check.Held()) {
      Say(check.Refusal());
      return kExitUsage;
    }
  }
  // Before the control socket, whose stop request tells it.
  status_ = std::make_unique<ServiceStatus>(line_ ? ports.size() : 1);
  if (!OpenOwnFiles(job)) return kExitUsage;
  if (const int code = TakeUpKeptFiles(ports)) return code;
  int exitCode = kExitOk;
  if (line_) {
    for (const std::string& port : ports) {
      if (!platform::PortPresent(port)) {
        Say("the line does not start: there is no port " + port + " (is its unit plugged in?); "
            "nothing was sent to the other units");
        return kExitFailed;
      }
    }
  } else {
    // The station stays on the port its unit answered on; a reconnect looks there only.
    std::vector<std::string> notes;
    std::optional<std::string> found;
    for (const std::string& port : ports) {
      UnitReport report;
      const Probe probe = ProbeUnit(port, report);
      if (probe == Probe::kUnit) {
        found = port;
        break;
      }
      if (probe == Probe::kBusy) notes.push_back("the port " + port + " is in use by another program (or another console)");
      if (probe == Probe::kDenied) notes.push_back("the port " + port + " may not be opened (permission denied)");
    }
    if (!found) {
      for (const std::string& note : notes) Say(note);
      Say("the station does not start: no unit answered on any port");
      return kExitFailed;
    }
    ports = {*found};
  }
  if (!SetUp(ports, job, exitCode)) return exitCode;

  // SIGHUP reopens the record file as it does the log files.
  std::vector<std::atomic<bool>*> stations, consoles, reopen{&recorder_->ReopenRequest()};
  for (Unit& u : units_) {
    stations.push_back(&u.station->StopFlag());
    consoles.push_back(&u.console->StopRequest());
    reopen.push_back(&u.console->LogReopenRequest());
  }
  InstallStopSignals(
      {{stations, "stopping after the current cycle (again to stop at the next safe point)"},
       {consoles, "stopping at the next safe point (again to stop at once)"}});
  InstallLogReopenSignal(reopen);

  if (ConnectAll()) RunAll();
  status_->Stopping();
  for (Unit& u : units_) u.station->Finish();
  // Every record is on the disk: what the publisher has not delivered yet it is given a few
  // seconds for, and the rest waits in the file for the next run (or the publishing service).
  if (publisher_) publisher_->Finish(kPublishGrace);
  return ExitCode();
}

}  // namespace

std::string UnitFolderName(const std::string& port) {
  std::string_view name = port;
  if (name.starts_with("/dev/")) name.remove_prefix(5);
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  std::string folder;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    folder += c == '/' || c == '\\' || c == ':' || u < 0x20 ? '_' : c;
  }
  if (folder.empty() || folder == "." || folder == "..") folder = "unit" + folder;
  return folder;
}

std::optional<std::string> LinePortsProblem(const std::vector<std::string>& ports) {
  if (ports.empty()) return "a line needs its units' ports: --ports A,B,...";
  std::map<std::string, std::string> devices, folders;
  for (const std::string& port : ports) {
    const auto [device, newDevice] = devices.emplace(Canonical(port), port);
    if (!newDevice) {
      return "two stations of the line are given the same port: " + device->second +
             (device->second == port ? "" : " and " + port);
    }
    const auto [folder, newFolder] = folders.emplace(UnitFolderName(port), port);
    if (!newFolder) {
      return "the ports " + folder->second + " and " + port + " would share the folder " +
             folder->first + " of the program directory";
    }
  }
  return std::nullopt;
}

int RunStation(const std::vector<Step>& steps, const ProductionOptions& options) {
  return Production(options, false).Run(steps);
}

int RunLine(const std::vector<Step>& steps, const ProductionOptions& options) {
  return Production(options, true).Run(steps);
}

}  // namespace ordevan::station
