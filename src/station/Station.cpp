#include "station/Station.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "console/Console.h"
#include "job/Cycle.h"
#include "job/JobRules.h"
#include "job/StepTable.h"
#include "records/ConsoleRecords.h"
#include "records/RecordJson.h"
#include "session/Connection.h"

namespace ordevan::station {
namespace {

using job::Step;
using job::StepKind;
using job::StepResult;

int Severity(Verdict v) {
  switch (v) {
    case Verdict::kOk: return 0;
    case Verdict::kSocketFailed: return 1;
    default: return 2;
  }
}

std::string SocketList(SocketMask failed) {
  std::string list;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    if (failed.Has(socket)) list += (list.empty() ? "" : ", ") + std::to_string(socket);
  }
  return list;
}

}  // namespace

std::string_view StationStateName(StationState state) {
  switch (state) {
    case StationState::kSetup: return "setup";
    case StationState::kReady: return "ready";
    case StationState::kRunning: return "running";
    case StationState::kStopping: return "stopping";
    case StationState::kFaulted: return "faulted";
    case StationState::kStopped: return "stopped";
  }
  return "faulted";
}

bool MakeStationJob(const std::vector<Step>& steps, StationJob& job, std::string& error) {
  job = {};
  if (!job::SplitCycle(steps, job.setup, job.cycle, error)) return false;
  const bool opens = std::any_of(job.setup.begin(), job.setup.end(), [](const Step& step) {
    return step.spec->kind == StepKind::kFile;
  });
  // The station's own steps stand out of both parts: attest-buffer asks for an attested setup.
  job.attest = std::any_of(steps.begin(), steps.end(), [](const Step& step) {
    return job::StationPlaceOf(step.spec->kind) == job::StationPlace::kStationsOwn &&
           step.spec->name == "attest-buffer";
  });
  if (!opens) {
    error = "a station's job opens its data file (open FILE) before its cycle";
    return false;
  }
  std::vector<Step> withDownload = job.setup;
  withDownload.push_back({job::FindStep("download"), {}});
  job.expected = job::SettingsOfJob(withDownload);
  return true;
}

Station::Station(Console& console, StationUi& ui, RecordSink& recorder, const StationJob& job,
                 StationOptions options, EventPublisher publish)
    : console_(console),
      ui_(ui),
      recorder_(recorder),
      job_(job),
      options_(std::move(options)),
      publish_(std::move(publish)),
      who_(options_.who),
      recovery_(options_.reconnect),
      session_(console),
      counter_(console.Frame().programDirectory),
      journal_(console.Frame().programDirectory) {
  session_.op = &ui;
  session_.operations = &recovery_;
  session_.recorder = &recorder;
  session_.expected = job_.expected;
  session_.station = &who_;
  session_.sealed = options_.sealed.get();
  session_.passwords = options_.passwords;
  if (options_.sealed && options_.sealed->job.Quota()) {
    quota_.emplace(console.Frame().programDirectory, options_.sealed->job.PackageSha256Hex(),
                   *options_.sealed->job.Quota());
  }
  // The records name the data file by the SHA-256 of the bytes its setup loads.
  console_.Unit().image.digestSource = true;
  // The station sends the progress events itself, with its unit named; the step objects
  // carry their log in plain text too, for the subscribers.
  ui_.ServeStation(&stop_, [this](const ProgressEvent& event) {
    if (event.phase == ProgressPhase::kUpdate) Emit(ui_.ProgressObject(event));
  });
}

void Station::Emit(Json event) {
  // A record sent as an event keeps its own schema (that of the record lines).
  Json tagged = JsonObject();
  tagged["unit"] = JsonText(options_.unit);
  const uint64_t cycle = currentCycle_.load();
  if (cycle && !event.contains("record")) tagged["cycle"] = cycle;
  for (auto& [key, value] : event.items()) tagged[key] = std::move(value);
  if (options_.json) ui_.PrintJson(DumpJson(tagged));
  if (publish_) publish_(tagged);
}

Json Station::StateObject() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json s;
  s["unit"] = JsonText(options_.unit);
  s["state"] = StationStateName(state_);
  s["station"] = JsonText(who_.station);
  s["last_cycle"] = lastCycle_ ? Json(*lastCycle_) : Json();
  s["cycles"] = cyclesRun_;
  s["passed"] = cyclesPassed_;
  if (!detail_.empty()) s["detail"] = JsonText(detail_);
  return s;
}

StationState Station::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

Verdict Station::WorstCycle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return worst_;
}

void Station::SetState(StationState state, std::string detail) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (announced_ && state_ == state && detail_ == detail) return;
    announced_ = true;
    state_ = state;
    detail_ = detail;
  }
  Announce(state, detail);
}

bool Station::SetStateIf(StationState from, StationState to) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != from) return false;
    state_ = to;
    detail_.clear();
  }
  Announce(to, {});
  return true;
}

void Station::Announce(StationState state, const std::string& detail) {
  std::string who;
  StationChange change{state, detail};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    who = "station " + who_.station + ": ";
    change.cycles = cyclesRun_;
    change.passed = cyclesPassed_;
    change.station = who_.station;
    change.lastCycle = lastCycle_;
  }
  if (options_.onChange) options_.onChange(change);
  Json object = StateObject();
  object.erase("unit");  // Emit puts it first
  Emit(object);
  if (options_.json) return;
  switch (state) {
    case StationState::kReady:
      if (!options_.cycles) {
        std::string error;
        const auto last = CycleCounter(console_.Frame().programDirectory).Last(error);
        ui_.PrintLine(who + "ready for cycle " + std::to_string(last.value_or(0) + 1) +
                      (options_.terminal ? "; press Enter to start it (Ctrl-C to stop)" : ""));
      }
      break;
    case StationState::kStopping: ui_.PrintLine(who + "stopping after the current cycle"); break;
    case StationState::kFaulted: ui_.PrintError(who + "faulted: " + detail); break;
    case StationState::kStopped: ui_.PrintLine(who + "stopped"); break;
    default: break;
  }
}

void Station::Fault(const std::string& why) { SetState(StationState::kFaulted, why); }

StepResult Station::RunStep(const Step& step) {
  StepResult r = job::RunStep(session_, step);
  ui_.ReportWatchWarnings();
  Emit(ui_.StepObject(step, r));
  if (!options_.json) ui_.PrintStepText(step, r);
  return r;
}

Verdict Station::Connect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (who_.station.empty()) who_.station = RecordHostName() + ":" + options_.unit;
  }
  SetState(StationState::kSetup);
  const StepResult r = RunStep({job::FindStep("connect"), {}});
  connectVerdict_ = r.outcome;
  if (r.outcome != Verdict::kOk) Fault("the unit was not connected: " + r.detail);
  return r.outcome;
}

bool Station::NoteCycle(const CycleRecord& soFar, const std::string& step, std::string& error) {
  return journal_.Note(job::CycleNoteLine(soFar, step), error);
}

bool Station::Prepare() {
  for (const Step& step : job_.setup) {
    const StepResult r = RunStep(step);
    if (r.outcome != Verdict::kOk) {
      Fault(std::string(step.spec->name) + " failed during the setup" +
            (r.detail.empty() ? "" : ": " + r.detail));
      return false;
    }
  }
  std::string error;
  // The digest of the bytes File Open read and converted, whatever lies under the name now.
  sha256_ = console_.Unit().image.sourceSha256;
  if (sha256_.empty()) {
    Fault("the SHA-256 of the data file " + console_.Unit().image.sourceFilePath +
          " could not be computed");
    return false;
  }

  if (options_.attest || job_.attest) {
    if (!AttestOrDownload()) return false;
  } else if (!DownloadUnlessTrusted()) {
    return false;
  }

  const StepResult ids = RunStep({job::FindStep("socket-ids"), {}});
  if (ids.outcome != Verdict::kOk || !ids.sockets) {
    Fault("the socket ids could not be read: " + ids.detail);
    return false;
  }
  socketIds_ = ids.sockets;
  // A unit found again later is this one only when its sockets answer with these ids.
  recovery_.SetUpWith(*socketIds_);
  const auto last = counter_.Last(error);
  if (!last) {
    Fault(error);
    return false;
  }
  if (quota_) {
    // The unit's own count anchors the job's: read now, and after every cycle.
    const auto counters = job::CountersNow(console_);
    if (!counters) {
      Fault("the unit's counters (GETCOUNT) could not be read: a job with a quota counts its "
            "parts by them");
      return false;
    }
    if (!quota_->Begin(counters->success, error)) {
      Fault("the job's quota cannot be counted: " + error);
      return false;
    }
    std::string said = "quota: " + std::to_string(quota_->Used()) + " of " +
                       std::to_string(quota_->Quota()) + " passing parts used";
    if (!quota_->Note().empty()) said += " (" + quota_->Note() + ")";
    Json object;
    object["quota"] = quota_->Quota();
    object["quota_used"] = quota_->Used();
    Emit(object);
    if (!options_.json) ui_.PrintLine(said);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (*last > 0) lastCycle_ = *last;
  return true;
}

bool Station::DownloadUnlessTrusted() {
  // The download is left out only on a proof that the buffer holds the image. The unit's
  // 16-bit range checksum and Buffer Checksum are none (two bytes swapped keep both), so they
  // count only when the operator chose to trust them; an attestation (--attest) is one.
  const job::ImageHeld held = options_.reuseUnitBuffer
                             ? job::UnitHoldsImage(session_)
                             : job::ImageHeld{false, "the setup downloads the image (the unit's 16-bit "
                                                "sums are trusted only with --reuse-unit-buffer)"};
  if (held.held) {
    SkipDownload("skipped: " + held.why +
                 " (--reuse-unit-buffer: trusting its 16-bit sums, which another image with "
                 "the same sums would pass)");
    return true;
  }
  if (!options_.json) {
    ui_.PrintLine(options_.reuseUnitBuffer ? "download needed: " + held.why
                                           : "download: " + held.why);
  }
  return DownloadInSetup();
}

void Station::SkipDownload(const std::string& why) {
  StepResult skipped;
  skipped.lines = {why};
  Json object = ui_.StepObject(Step{job::FindStep("download"), {}}, skipped);
  object["skipped"] = true;
  Emit(object);
  if (!options_.json) ui_.PrintLine("download: " + why);
}

bool Station::DownloadInSetup() {
  const StepResult r = RunStep(Step{job::FindStep("download"), {}});
  if (r.outcome != Verdict::kOk) {
    Fault("download failed during the setup" + (r.detail.empty() ? "" : ": " + r.detail));
    return false;
  }
  const std::vector<std::string> differences = job::SettingsDifferences(session_);
  if (!differences.empty()) {
    std::string why = "after the download the unit's settings still differ from the job's";
    for (const std::string& d : differences) why += "; " + d;
    Fault(why);
    return false;
  }
  return true;
}

bool Station::AttestOrDownload() {
  const Step attest{job::FindStep("attest-buffer"), {}};
  // The 16-bit sums first: a buffer whose sums differ is not the image, and reading it back
  // would cost the wire's time for nothing.
  const job::ImageHeld sums = job::UnitSumsAnswer(session_);
  if (sums.held) {
    const StepResult r = RunStep(attest);
    if (r.attestedSha256) {
      attested_ = *r.attestedSha256;
      SkipDownload("skipped: the unit's buffer attests the image's SHA-256");
      return true;
    }
    // Read whole and not the image: downloaded below. Anything else ends the setup.
    if (r.status != HandlerStatus::kOk) {
      Fault("attest-buffer failed during the setup" + (r.detail.empty() ? "" : ": " + r.detail));
      return false;
    }
  } else if (!options_.json) {
    ui_.PrintLine("download: " + sums.why);
  }
  if (!DownloadInSetup()) return false;
  // What the download left is proven by its SHA-256 too.
  const StepResult proof = RunStep(attest);
  if (!proof.attestedSha256) {
    Fault("attest-buffer failed after the setup's download" +
          (proof.detail.empty() ? "" : ": " + proof.detail));
    return false;
  }
  attested_ = *proof.attestedSha256;
  return true;
}

StartAnswer Station::RequestStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.cycles) return StartAnswer::kAutomatic;
  if (state_ == StationState::kRunning || state_ == StationState::kStopping || pending_) {
    return StartAnswer::kBusy;
  }
  if (state_ != StationState::kReady || stop_) return StartAnswer::kNotReady;
  pending_ = true;
  trigger_.notify_all();
  return StartAnswer::kStarted;
}

void Station::RequestStop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trigger_.notify_all();
  }
  SetStateIf(StationState::kRunning, StationState::kStopping);
}

bool Station::WaitForTrigger() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The signal handler sets the flag without a notification: look at it now and then.
  while (!pending_ && !stop_) trigger_.wait_for(lock, std::chrono::milliseconds(100));
  pending_ = false;
  return !stop_;
}

void Station::Run() {
  if (Faulted()) return;
  for (uint64_t run = 0;; ++run) {
    if (stop_ || (options_.cycles && run >= *options_.cycles)) break;
    if (!SealAllowsCycle()) break;
    SetState(StationState::kReady);
    if (!options_.cycles && !WaitForTrigger()) break;
    // The trigger may come long after the state was announced: the quota decides again.
    if (!SealAllowsCycle()) break;
    RunCycle();
    if (Faulted()) return;
  }
}

void Station::Finish() {
  if (!Faulted()) SetState(StationState::kStopped);
  OnUsbDisconnect(console_);
}

void Station::RunCycle() {
  std::string error;
  const auto number = counter_.Next(error);
  if (!number) {
    Fault("the cycle number cannot be kept (" + error + "); no cycle runs without its number");
    return;
  }
  who_.cycle = *number;
  currentCycle_ = *number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastCycle_ = *number;
  }
  SetState(stop_ ? StationState::kStopping : StationState::kRunning);
  CycleRecord report;
  report.head = HeadOf(console_, &who_);
  report.image.fileSha256 = sha256_;
  report.socketIds = socketIds_;
  std::string journalError;
  job::CycleHooks hooks;
  hooks.run = [this](const Step& step) { return RunStep(step); };
  // On the disk before the step sends anything: a console that ends during it leaves the
  // cycle's record for its next start.
  hooks.before = [this, &journalError](const CycleRecord& soFar,
                                       const std::string& name) -> std::optional<std::string> {
    if (NoteCycle(soFar, name, journalError)) return std::nullopt;
    return "the cycle journal could not be written (" + journalError + "); the cycle ends before " +
           name;
  };
  hooks.after = [this] {
    if (stop_) SetStateIf(StationState::kRunning, StationState::kStopping);
  };
  const job::CycleRun run = job::RunCycle(console_, job_.cycle, report, hooks);
  const bool otherUnit = run.otherUnit;
  const bool unitThere = run.unitThere;
  report.head.who = who_;
  // A unit found again (and maybe downloaded again) has a buffer no attestation vouched for.
  for (const CycleStep& s : report.steps) {
    if (!s.recoveredBy.empty() || s.otherUnit || !s.settingsRestored.empty()) attested_.clear();
  }
  report.bufferSha256 = attested_;
  quotaFault_.clear();
  if (quota_) {
    // Every passing part counts, by the unit's counter or by the results, whichever says more.
    uint64_t passed = 0;
    for (const CycleStep& s : report.steps) {
      if (s.name != "program" || !s.sockets) continue;
      // A Program whose results never came may have programmed every socket.
      const uint64_t n = kSocketCount - uint64_t(s.sockets->Failed().Count());
      passed = std::max(passed, s.sockets->failed ? n : uint64_t(kSocketCount));
    }
    std::string why;
    if (!report.countersAfter) {
      quotaFault_ = "the unit's counters could not be read after the cycle: the job's quota "
                    "cannot be counted";
    } else if (!quota_->AfterCycle(report.countersAfter->success, passed, why)) {
      quotaFault_ = "the job's quota cannot be counted: " + why;
    }
  }
  const bool written = recorder_.Write(report);
  job::TellRecorderNotice(session_);
  std::string clearError;
  const bool cleared = !written || journal_.Clear(clearError);
  // Counted before the record goes out: a status asked right after the record shows it.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cyclesRun_;
    if (report.outcome == Verdict::kOk) ++cyclesPassed_;
    if (Severity(report.outcome) > Severity(worst_)) worst_ = report.outcome;
  }
  Emit(RecordObject(report));
  if (!options_.json) PrintCycle(report);
  who_.cycle.reset();
  currentCycle_ = 0;
  const std::string number_ = std::to_string(*number);
  if (!written || !session_.recordError.empty()) {
    const std::string why = session_.recordError.empty() ? recorder_.LastError() : session_.recordError;
    Fault("the records of cycle " + number_ + " could not be written to " + recorder_.Where() + " (" +
          why + ")" +
          (journalError.empty() ? "" : "; nor could the cycle journal (" + journalError + ")") +
          "; no cycle runs without its record");
  } else if (!journalError.empty()) {
    Fault("the cycle journal could not be written (" + journalError +
          "); no cycle runs without its journal");
  } else if (!cleared) {
    Fault("the journal of cycle " + number_ + " cannot be removed (" + clearError +
          "); the next start would record the cycle a second time");
  } else if (otherUnit) {
    // Its buffer, settings and sockets are not the ones the setup found: it is set up anew.
    Fault("another unit answered on " + options_.unit + " when the unit was found again (its "
          "socket ids are not the ones read at the setup): cycle " + number_ + " ended there" +
          (report.outcome == Verdict::kInterrupted
               ? "; its outcome is unknown: check its parts in sockets 1 to 8 of the unit that "
                 "was lost by hand"
               : "") +
          "; start the station again to set that unit up");
  } else if (report.outcome == Verdict::kInterrupted) {
    Fault("cycle " + number_ + " was interrupted: the unit disappeared during program; check the "
          "parts in sockets 1 to 8 by hand");
  } else if (!unitThere) {
    Fault(std::string("the unit has disappeared (cable or power)") +
          (options_.reconnect ? " and did not come back" : "; connect it and start the station again"));
  } else if (!quotaFault_.empty()) {
    Fault(quotaFault_ + "; no cycle runs uncounted");
  }
}

bool Station::SealAllowsCycle() {
  // A sealed job runs within its time window: one that ran out while the station waited
  // starts no cycle.
  if (const auto notAfter = options_.sealed ? options_.sealed->job.NotAfter() : std::nullopt;
      notAfter && (options_.wallClock ? options_.wallClock() : int64_t(std::time(nullptr))) >
                      *notAfter) {
    limitReached_ = true;
    const std::string said = "the sealed job's time ran out at " + job::UtcTimeText(*notAfter) +
                             ": no cycle runs";
    Json object;
    object["expired"] = true;
    Emit(object);
    if (!options_.json) ui_.PrintLine("station " + who_.station + ": " + said);
    return false;
  }
  if (!quota_ || quota_->RoomFor(kSocketCount)) return true;
  limitReached_ = true;
  const std::string said = "quota reached: " + std::to_string(quota_->Used()) + " of " +
                           std::to_string(quota_->Quota()) +
                           " passing parts programmed; the next cycle could pass 8 more, so no "
                           "cycle runs";
  Json object;
  object["quota"] = quota_->Quota();
  object["quota_used"] = quota_->Used();
  object["quota_reached"] = true;
  Emit(object);
  if (!options_.json) ui_.PrintLine("station " + who_.station + ": " + said);
  return false;
}

void Station::PrintCycle(const CycleRecord& report) {
  const std::string head = "cycle " + std::to_string(report.head.who.cycle.value_or(0)) + ": ";
  switch (report.outcome) {
    case Verdict::kOk: ui_.PrintLine(head + "PASS: all 8 sockets passed"); break;
    case Verdict::kSocketFailed: {
      const SocketMask failed = *report.failed;
      const int count = kSocketCount - failed.Count();
      ui_.PrintLine(head + "FAIL: socket" + (count == 7 ? " " : "s ") + SocketList(failed) +
                    " failed (" + std::to_string(count) + " of 8 passed)");
      break;
    }
    case Verdict::kInterrupted:
      ui_.PrintLine(head + "interrupted: the outcome is unknown; check the parts in sockets 1 to 8 by hand");
      break;
    default: {
      std::string why = report.detail;
      for (const CycleStep& s : report.steps) {
        if (why.empty() && s.verdict != Verdict::kOk && s.verdict != Verdict::kSocketFailed) {
          why = s.name + ": " + s.detail;
        }
      }
      ui_.PrintLine(head + "failed" + (why.empty() ? "" : ": " + why));
    }
  }
}

}  // namespace ordevan::station
