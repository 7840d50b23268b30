#include "window/ProductionJob.h"

#include <ctime>
#include <filesystem>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "job/Cycle.h"
#include "job/JobFile.h"
#include "job/JobPaths.h"
#include "job/JobRules.h"
#include "job/Session.h"
#include "job/StepTable.h"
#include "records/BufferMemory.h"
#include "records/ConsoleRecords.h"
#include "records/CycleCounter.h"
#include "records/CycleJournal.h"
#include "records/RecordWords.h"
#include "records/RecordFile.h"
#include "session/Connection.h"

namespace ordevan::ui {
namespace {

// The cycle's Download and socket operations run as the window's buttons run them, recorded
// to production mode's record sink with the cycle named.
class WindowOperations final : public job::OperationRunner {
 public:
  explicit WindowOperations(ProductionMode& mode) : mode_(mode) {}

  job::StepResult Run(job::Session& s, Operation operation) override {
    RecordSink* sink = mode_.Recorder();
    const bool healthy = sink && sink->Healthy();
    const OperationOutcome outcome = mode_.Run(operation);
    job::StepResult r;
    if (outcome.sockets) r.sockets = SocketWords(*outcome.sockets);
    r.detail = outcome.detail;
    r.status = outcome.status;
    r.outcome = outcome.verdict == Verdict::kInterrupted ? Verdict::kFailed : outcome.verdict;
    r.operation = outcome;
    if (healthy && !sink->Healthy()) {
      // The parts are done, but a cycle without its records must not pass for a recorded one.
      s.recordError = sink->LastError();
      r.outcome = Verdict::kFailed;
      r.detail = (r.detail.empty() ? "" : r.detail + "; ") + "the record could not be written to " +
                 sink->Where() + ": " + s.recordError;
    }
    return r;
  }

 private:
  ProductionMode& mode_;
};

}  // namespace

bool ReadProductionJob(const std::string& path, const job::JobLoadRules& rules, ProductionJob& job,
                       std::string& error) {
  job::LoadedJob loaded;
  if (!job::LoadJob(path, rules, loaded, error)) return false;
  std::vector<job::Step> steps;
  if (!job::ParseSteps(loaded.tokens, steps, error)) {
    error = "job file " + path + ": " + error;
    return false;
  }
  job.path = path;
  job.name = std::filesystem::path(path).filename().string();
  job.sha256 = loaded.sha256;
  job.sealed = loaded.sealed;
  job.expected = job::SettingsOfJob(steps);
  job.steps = std::move(steps);
  return true;
}

std::string ApplyJobSettings(Console& console, const ProductionJob& job) {
  // No operator to ask, no passwords and no unit operations: the job's setup needs none.
  job::Session session(console);
  session.expected = job.expected;
  session.sealed = job.sealed.get();
  for (const job::Step& step : job.steps) {
    if (!job::SetsUpJob(step.spec->kind)) continue;  // the operator runs the rest
    const job::StepResult r = job::RunStep(session, step);
    if (r.outcome != Verdict::kOk) {
      return std::string(step.spec->name) + ": " + (r.detail.empty() ? "failed" : r.detail);
    }
  }
  return {};
}

std::string ImageNotApproved(Console& console, const ProductionJob& job) {
  job::Session session(console);
  session.expected = job.expected;
  // The last approval of the job's setup stands for every Download.
  session.approvedChecksum = job.expected.checksum;
  return job::DownloadNotApproved(session).value_or(std::string());
}

std::string UnitDoesNotHoldJobImage(Console& console, const ProductionJob& job,
                                    const std::optional<DownloadedImage>& downloaded) {
  CCommPort& port = console.Port();
  if (!console.Unit().connected || !port.IsRunning()) return "no unit is connected";
  if (!downloaded) {
    return "no Download of the job's image has completed over this connection: download it "
           "first";
  }
  // A unit found again may be another, or may have been loaded by another PC meanwhile.
  if (downloaded->connection != port.Connection() || port.HungUp()) {
    return "no Download of the job's image has completed over this connection (the port was "
           "closed or hung up since the last one): download it first";
  }
  if (!ReadUnitInfo(console).Ok()) return "the unit did not answer GETINFO";
  const UnitInfo& now = console.Unit().reported;
  const UnitInfo& then = downloaded->unit;
  if (now.dataStart != then.dataStart || now.dataEnd != then.dataEnd ||
      now.dataChecksum != then.dataChecksum) {
    return FormatText("the unit reports %08X-%08X %04X, the job's image downloaded is "
                      "%08X-%08X %04X: download it again",
                      now.dataStart, now.dataEnd, unsigned(now.dataChecksum), then.dataStart,
                      then.dataEnd, unsigned(then.dataChecksum));
  }
  std::string differences;
  for (const std::string& d : job::SettingsDifferences(console.Form(), now, job.expected)) {
    differences += "; " + d;
  }
  if (!differences.empty()) return "the unit's settings differ from the job's" + differences;
  // The settings the job leaves to the device's defaults must stay as the Download left them.
  if (now.partName != then.partName || now.manufacturerCode != then.manufacturerCode ||
      now.deviceType != then.deviceType) {
    return "the unit's device is " + now.partName + ", at the Download it was " + then.partName;
  }
  if (now.vdd != then.vdd || now.vpp != then.vpp) {
    return FormatText("the unit's VDD and VPP are %d and %d tenths of a volt, at the Download "
                      "they were %d and %d",
                      now.vdd, now.vpp, then.vdd, then.vpp);
  }
  if (now.optionBits != then.optionBits) {
    return FormatText("the unit's options are %02X, at the Download they were %02X",
                      unsigned(now.optionBits), unsigned(then.optionBits));
  }
  return {};
}

ProductionMode::ProductionMode(Console& console, RecordSink* stationRecorder,
                               std::function<void(const std::string&)> report)
    : console_(console), stationRecorder_(stationRecorder), report_(std::move(report)) {}

ProductionMode::~ProductionMode() = default;

RecordSink* ProductionMode::Recorder() const {
  if (job_ && jobRecorder_) return jobRecorder_.get();
  return stationRecorder_;
}

job::JobLoadRules ProductionMode::LoadRules() const {
  job::JobLoadRules rules;
  rules.requireSealed = requireSealed_;
  rules.trustedKeyFolders = job::DefaultTrustedKeyFolders();
  rules.now = int64_t(std::time(nullptr));
  return rules;
}

std::string ProductionMode::Open(const std::string& path) {
  if (job_) return "a job is open already";
  if (!console_.Unit().connected) {
    return "no unit is connected: connect it first, the job's settings go to it as they are "
           "applied";
  }
  auto job = std::make_unique<ProductionJob>();
  std::string error;
  if (!ReadProductionJob(path, LoadRules(), *job, error)) return error;
  // Only a station counts a quota's parts.
  if (job->sealed && job->sealed->job.Quota()) {
    return "a sealed job with a quota runs on a station only (ordevan-cli station --job ...), "
           "which counts its parts";
  }
  // A station's own record file keeps every cycle; without one the job brings its own.
  std::unique_ptr<RecordFile> recorder;
  if (!stationRecorder_) {
    const std::string records = job::JobRecordPath(path);
    recorder = RecordFile::Open(records, report_, error);
    if (!recorder) return "its record file " + records + " cannot be opened: " + error;
  }
  if (std::string why = ApplyJobSettings(console_, *job); !why.empty()) return why;
  context_.jobSha256 = job->sha256;
  if (job->sealed) {
    context_.packageSha256 = job->sealed->job.PackageSha256Hex();
    context_.signerKeyId = job->sealed->job.SignerKeyId();
  }
  job_ = std::move(job);
  jobRecorder_ = std::move(recorder);
  // A Download before the job was opened is not the job's.
  downloaded_.reset();
  return {};
}

HandlerStatus ProductionMode::Leave(std::string& password) {
  const SecretGuard wipe{&password};
  if (!job_) return HandlerStatus::kOk;
  if (!console_.Unit().connected) return HandlerStatus::kNotConnected;
  const HandlerStatus checked = CheckPassword(console_, password).status;
  if (checked != HandlerStatus::kOk) return checked;
  job_.reset();
  jobRecorder_.reset();
  context_ = {};
  downloaded_.reset();
  return HandlerStatus::kOk;
}

std::optional<std::string> ProductionMode::Prepare(Operation operation) {
  if (!job_ || !console_.Unit().connected) return std::nullopt;
  if (operation == Operation::kDownload) {
    if (std::string why = ImageNotApproved(console_, *job_); !why.empty()) return why;
    // What was remembered goes before the first block, so a Download cut short leaves nothing
    // that could vouch for a half-new buffer.
    BufferMemory memory(console_.Frame().programDirectory);
    std::string error;
    if (!memory.Forget(console_.Port().PortName(), error)) {
      return "the buffer memory " + memory.Path() + " cannot be written: " + error;
    }
    downloaded_.reset();
    return std::nullopt;
  }
  if (std::string why = UnitDoesNotHoldJobImage(console_, *job_, downloaded_); !why.empty()) {
    return why;
  }
  return std::nullopt;
}

OperationOutcome ProductionMode::Run(Operation operation) {
  // Whatever the Download leaves in the buffer, it is no longer the image downloaded before.
  if (operation == Operation::kDownload) downloaded_.reset();
  OperationOutcome outcome = RunAndRecord(console_, operation, Recorder(), RecordContext());
  if (!job_) return outcome;
  if (operation == Operation::kDownload && outcome.verdict == Verdict::kOk) {
    // The unit provably holds the approved image now, when it reports what was sent.
    const UnitState& state = console_.Unit();
    const auto range = job::RangeToDownload(console_);
    const auto sum = range ? job::ChecksumOverRange(console_, *range) : std::nullopt;
    if (sum && state.reported.dataStart == range->first && state.reported.dataEnd == range->second &&
        state.reported.dataChecksum == *sum && !console_.Port().HungUp()) {
      downloaded_ = DownloadedImage{console_.Port().Connection(), state.reported, std::nullopt, false};
    }
    // For the headless front end, which may take it as proof where the operator says so.
    BufferMemory memory(console_.Frame().programDirectory);
    std::string error;
    if (const auto answer = AskBufferChecksum(console_)) {
      memory.Remember(BufferKeyOf(console_), *answer, error);
      if (downloaded_) downloaded_->bufferChecksum = *answer;
    }
  }
  return outcome;
}

std::string ProductionMode::CycleImageProblem() {
  if (std::string why = UnitDoesNotHoldJobImage(console_, *job_, downloaded_); !why.empty()) {
    return why;
  }
  if (!downloaded_->bufferChecksum) {
    return "the unit did not answer Buffer Checksum after the Download: download it again";
  }
  if (downloaded_->bufferChecked) return {};
  const auto answer = AskBufferChecksum(console_);
  if (!answer) return "the unit did not answer Buffer Checksum";
  if (*answer != *downloaded_->bufferChecksum) {
    return FormatText("the unit's buffer checksum is %04X, after the Download it was %04X: "
                      "download it again",
                      unsigned(*answer), unsigned(*downloaded_->bufferChecksum));
  }
  downloaded_->bufferChecked = true;
  return {};
}

WindowCycle ProductionMode::RunCycle() {
  WindowCycle result;
  if (!job_) {
    result.refused = "no job is open";
    return result;
  }
  std::vector<job::Step> setup, cycle;
  if (std::string error; !job::SplitCycle(job_->steps, setup, cycle, error)) {
    result.refused = "the job has no cycle a station could run: " + error;
    return result;
  }
  if (!console_.Unit().connected || !console_.Port().IsRunning()) {
    result.refused = "no unit is connected";
    return result;
  }
  RecordSink* recorder = Recorder();
  if (!recorder) {
    result.refused = "production mode has no record file";
    return result;
  }
  // A note left there (a cycle whose record could not be written, one a start did not take up)
  // is recorded before a new cycle's note takes its place.
  CycleJournal journal(console_.Frame().programDirectory, kWindowCycleJournalFileName);
  if (CycleCutShort taken = RecordCycleCutShort(journal, *recorder);
      taken.kind != CycleCutShort::Kind::kNone) {
    if (taken.kind == CycleCutShort::Kind::kDamaged || taken.kind == CycleCutShort::Kind::kFailed) {
      result.refused = taken.text;
      return result;
    }
    result.cutShort = std::move(taken);
  }
  if (std::string why = CycleImageProblem(); !why.empty()) {
    // The image goes first, as the Download command sends it: approved, recorded, remembered.
    if (std::optional<std::string> refused = Prepare(Operation::kDownload)) {
      result.refused = "the unit does not provably hold the job's image (" + why +
                       "), and it is not downloaded: " + *refused;
      return result;
    }
    result.download = Run(Operation::kDownload);
    if (result.download->verdict != Verdict::kOk) {
      result.refused = "the unit did not provably hold the job's image (" + why +
                       "), and the Download did not complete";
      return result;
    }
    if (std::string after = CycleImageProblem(); !after.empty()) {
      result.refused = "after the Download the unit does not provably hold the job's image: " + after;
      return result;
    }
  }
  std::string error;
  const std::optional<uint64_t> number = CycleCounter(console_.Frame().programDirectory).Next(error);
  if (!number) {
    result.refused = "the cycle number cannot be kept (" + error + "); no cycle runs without its number";
    return result;
  }
  context_.cycle = *number;
  WindowOperations operations(*this);
  job::Session session(console_);
  session.operations = &operations;
  session.recorder = recorder;
  session.station = &context_;
  session.expected = job_->expected;
  session.approvedChecksum = job_->expected.checksum;
  CycleRecord record;
  record.head = HeadOf(console_, &context_);
  record.image.fileSha256 = console_.Unit().image.sourceSha256;
  record.empty = context_.emptySockets;
  job::CycleHooks hooks;
  hooks.run = [&session](const job::Step& step) { return job::RunStep(session, step); };
  // On the disk before the step sends anything: a window that ends during it (a crash, a kill,
  // a power loss) leaves the cycle's record for its next start.
  std::string journalError;
  hooks.before = [&journal, &journalError](const CycleRecord& soFar,
                                           const std::string& name) -> std::optional<std::string> {
    if (journal.Note(job::CycleNoteLine(soFar, name), journalError)) return std::nullopt;
    return "the cycle journal could not be written (" + journalError + "); the cycle ends before " +
           name;
  };
  job::RunCycle(console_, cycle, record, hooks);
  context_.cycle.reset();
  result.written = recorder->Write(record);
  job::TellRecorderNotice(session);
  // Without its record the note stays: the next cycle or start records it as interrupted.
  if (std::string clearError; result.written && !journal.Clear(clearError)) {
    result.journalProblem = "the journal of cycle " + std::to_string(*number) +
                            " cannot be removed (" + clearError + ")";
  } else if (!journalError.empty()) {
    result.journalProblem = "the cycle journal could not be written (" + journalError + ")";
  }
  result.written = result.written && session.recordError.empty();
  result.record = std::move(record);
  return result;
}

}  // namespace ordevan::ui
