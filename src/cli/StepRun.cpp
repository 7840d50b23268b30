#include "cli/StepRun.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>

#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "cli/CommandLine.h"
#include "cli/PasswordSource.h"
#include "cli/StepReport.h"
#include "job/JobSettings.h"
#include "job/Session.h"
#include "records/RecordFile.h"
#include "station/ExitCodes.h"
#include "station/Recovery.h"
#include "station/Signals.h"

namespace ordevan::cli {
namespace {

using station::kExitFailed;
using station::kExitOk;
using station::kExitSignalBase;
using station::kExitUsage;

// The last step that asks for a password; the passwords are wiped once it has run.
std::size_t LastPasswordStep(const std::vector<job::Step>& steps) {
  std::size_t last = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].spec->passwordLimits.empty()) last = i;
  }
  return last;
}

// The password file read, and fitting the job's password steps.
bool LoadPasswords(PasswordSource& passwords, const std::vector<job::Step>& steps,
                   std::string& error) {
  if (!passwords.Load(error)) return false;
  if (passwords.HasFile()) {
    if (auto problem = PasswordFileProblem(steps, passwords.FileLines())) {
      error = *problem;
      return false;
    }
  }
  return true;
}

// The plan as the dry run makes it, a line per step.
class DryRunPrinter final : public job::DryRunReport {
 public:
  DryRunPrinter(CliUi& ui, std::FILE* out) : ui_(ui), out_(out) {}
  void Began() override { std::fprintf(out_, "dry run: no port is opened and nothing is sent\n"); }
  void Planned(std::size_t index, const job::Step& step, const std::string& said) override {
    ui_.TakeStepLog();  // the operator log is collected, not shown: the plan is
    const std::string head = "step " + std::to_string(index + 1) + ": " + job::StepText(step);
    std::fprintf(out_, "%s%s%s\n", head.c_str(), said.empty() ? "" : ": ", said.c_str());
  }

 private:
  CliUi& ui_;
  std::FILE* out_;
};

// The plan as objects.
class DryRunJsonPrinter final : public job::DryRunReport {
 public:
  DryRunJsonPrinter(CliUi& ui, const job::DryRunRequest& request, std::FILE* out)
      : ui_(ui), request_(request), out_(out) {}
  void Began() override {
    station::Json o = station::JsonObject();
    o["dry_run"] = "start";
    o["ports"] = station::JsonTexts(request_.ports);
    o["simulate"] = request_.simulate;
    Print(o);
  }
  void Planned(std::size_t index, const job::Step& step, const std::string& said) override {
    ui_.TakeStepLog();
    ui_.TakeStepMessages();
    station::Json o = station::JsonObject();
    o["dry_run"] = "step";
    o["index"] = index + 1;
    o["step"] = step.spec->name;
    o["args"] = station::JsonTexts(step.args);
    o["plan"] = station::JsonText(said);
    Print(o);
  }
  void Print(const station::Json& o) { std::fprintf(out_, "%s\n", station::DumpJson(o).c_str()); }

 private:
  CliUi& ui_;
  const job::DryRunRequest& request_;
  std::FILE* out_;
};

int Finished(std::FILE* out, std::FILE* err) {
  std::fflush(out);
  if (std::ferror(out)) {
    std::fprintf(err, "ordevan-cli: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace

int RunSteps(const std::vector<job::Step>& steps, const StepRun& run) {
  std::string error;
  PasswordSource passwords(run.passwordFile);
  if (!LoadPasswords(passwords, steps, error)) return InputError(error);
  CliUi ui(run.json);
  ui.SetProgressLines(run.json);
  ui.SetQuiet(run.quiet);
  ui.SetVerbose(run.verbose);
  Console console(ui, RealClock(), run.console);
  console.Port().SetExchangeObserver(ui.ExchangeWatcher());
  if (!console.HoldsProgramDirectory()) return InputError(console.ProgramDirectoryRefusal());
  if (!run.console.logFile.empty() && !console.LogFileOpen()) {
    return InputError("cannot write the log file " + run.console.logFile);
  }
  std::unique_ptr<RecordFile> recorder;
  if (run.recordFile) {
    recorder = RecordFile::Open(*run.recordFile, {}, error);
    if (!recorder) {
      return InputError("cannot write the cycle record file " + *run.recordFile + ": " + error);
    }
  }
  // From here on a signal ends the run at its next safe point, with every file and the port
  // released on the way out.
  station::InstallStopSignals(console.StopRequest());
  // SIGHUP, from logrotate or a closed terminal, never cuts the run short; it reopens the log
  // file and the record file.
  std::vector<std::atomic<bool>*> reopen{&console.LogReopenRequest()};
  if (recorder) reopen.push_back(&recorder->ReopenRequest());
  station::InstallLogReopenSignal(reopen);
  passwords.SetStopFlag(&console.StopRequest());
  ui.SetStopFlag(&console.StopRequest());
  OnInitialUpdate(console);
  ui.TakeStepLog();

  station::Recovery recovery(run.reconnect);
  job::Session session(console);
  session.op = &ui;
  session.passwords = &passwords;
  session.operations = &recovery;
  session.recorder = recorder.get();
  session.expected = job::SettingsOfJob(steps);
  session.standardInputCopy = run.standardInputCopy;
  // The records name the job run; the rest comes from the configuration.
  RecordStation context;
  context.jobSha256 = run.jobSha256;
  if (run.sealed) {
    context.packageSha256 = run.sealed->job.PackageSha256Hex();
    context.signerKeyId = run.sealed->job.SignerKeyId();
  }
  session.sealed = run.sealed.get();
  session.station = &context;
  int exitCode = kExitOk;
  const std::size_t lastPasswordStep = LastPasswordStep(steps);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const job::Step& step = steps[i];
    const job::StepResult result = job::RunStep(session, step);
    // Nothing keeps a password past the last step that sends one.
    if (i >= lastPasswordStep) passwords.Forget();
    ui.ReportWatchWarnings();
    if (run.json) {
      ui.PrintJson(station::DumpJson(StepObject(step, result, ui)));
    } else {
      PrintStepText(step, result, ui);
    }
    if (result.outcome != Verdict::kOk) {
      exitCode = station::ExitCodeOf(result.outcome);
      break;
    }
    if (console.StopRequested()) break;
  }
  // A signal outranks what the step it cut short reports; a lost standard output is a failure.
  if (const int signal = station::StopSignal()) {
    ui.PrintError(std::string("stopped by ") + station::StopSignalName(signal) +
                  "; the run ends here");
    return kExitSignalBase + signal;
  }
  if (ui.OutputFailed()) return kExitFailed;
  return exitCode;
}

int DryRun(const std::vector<job::Step>& steps, const job::DryRunRequest& request,
           const std::optional<std::string>& passwordFile, bool json, std::FILE* out,
           std::FILE* err) {
  auto refuse = [err, out, json](const std::string& why) {
    std::fprintf(err, "ordevan-cli: dry run: %s\n", why.c_str());
    if (json) {
      station::Json o = station::JsonObject();
      o["dry_run"] = "refused";
      o["detail"] = station::JsonText(why);
      o["exit_code"] = kExitUsage;
      std::fprintf(out, "%s\n", station::DumpJson(o).c_str());
    }
    return kExitUsage;
  };
  PasswordSource passwords(passwordFile);
  std::string error;
  if (!LoadPasswords(passwords, steps, error)) return refuse(error);
  passwords.Forget();

  CliUi ui(true, out, err);  // the operator log is collected, not shown: the plan is
  DryRunPrinter printer(ui, out);
  DryRunJsonPrinter jsonPrinter(ui, request, out);
  job::DryRunReport& report = json ? static_cast<job::DryRunReport&>(jsonPrinter) : printer;
  if (const auto why = job::DryRun(steps, request, ui, report)) return refuse(*why);
  if (json) {
    station::Json o = station::JsonObject();
    o["dry_run"] = "holds";
    o["steps"] = steps.size();
    jsonPrinter.Print(o);
  } else {
    std::fprintf(out, "dry run: the job holds (%zu steps)\n", steps.size());
  }
  return Finished(out, err);
}

int DryRunList(const job::DryRunRequest& request, bool json, std::FILE* out, std::FILE* err) {
  if (json) {
    station::Json o = station::JsonObject();
    o["dry_run"] = "list";
    o["ports"] = station::JsonTexts(request.ports);
    o["simulate"] = request.simulate;
    o["plan"] = "would ask for GETINFO on " + job::PortsToScan(request);
    std::fprintf(out, "%s\n", station::DumpJson(o).c_str());
    return Finished(out, err);
  }
  std::fprintf(out, "dry run: no port is opened and nothing is sent\n");
  std::fprintf(out, "list: would ask for GETINFO on %s\n", job::PortsToScan(request).c_str());
  return Finished(out, err);
}

}  // namespace ordevan::cli
