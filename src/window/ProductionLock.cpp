/*
 * Ties the window to one recorded job, across restarts, until the unit accepts a password. Restore
 * and OpenJob fill record_ and write it to the program directory; Holds() follows from record_ or
 * damaged_, and most methods branch on it. Opening the job on the unit is a separate step, taken
 * at once by OpenJob or later by UnitConnected, so the lock can hold with no job open while
 * problem_ says why. station_ repeats the shift and empty sockets of record_ and goes to
 * production_ when they change. Restore runs before StartUp, which uses the cutShortText_ and
 * askShift_ it left.
 */
#include "window/ProductionLock.h"

#include <cctype>
#include <filesystem>
#include <utility>

#include "access/Passwords.h"
#include "access/Secret.h"
#include "config/Configuration.h"
#include "console/Console.h"
#include "job/JobPaths.h"
#include "platform/Paths.h"
#include "records/CycleJournal.h"
#include "records/RecordWords.h"
#include "window/AuditTrail.h"
#include "window/CMainFrame.h"
#include "window/CommandTable.h"
#include "window/ProductionJob.h"
#include "window/QtUi.h"
#include "window/ResultPanel.h"
#include "window/ResultPresentation.h"
#include "window/ShiftPanel.h"

namespace ordevan::ui {
namespace {

std::string FileNameOf(const std::string& path) {
  return platform::Utf8FromPath(platform::PathFromUtf8(path).filename());
}

// Resolves against the current directory and folds "." and ".." by text alone: in /work,
// "jobs/../a.job" becomes "/work/a.job". The kept path then still names the same file when a later
// start has another current directory, and Restore can compare two paths as plain strings. When
// the system cannot resolve it, the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::PathFromUtf8(path), ec);
  return ec ? path : platform::Utf8FromPath(absolute.lexically_normal());
}

}  // namespace

ProductionLock::ProductionLock(CMainFrame& frame, Console& console, QtUi& ui,
                               ProductionMode& production, RecordSink* stationRecorder,
                               std::function<void(const std::string&)> report)
    : frame_(frame),
      console_(console),
      ui_(ui),
      production_(production),
      stationRecorder_(stationRecorder),
      report_(std::move(report)),
      tries_(console.GetClock()) {
  // The lambda captures this while the connection's context object is the frame, so Qt would drop
  // the connection by itself only when the frame or the panel goes. The handle is kept for the
  // destructor, which ends it together with the lock.
  emptyMarks_ = QObject::connect(frame_.Results()->Yield(), &ShiftPanel::emptyToggled, &frame_,
                                 [this](int socket, bool empty) { SetEmpty(socket, empty); });
}

ProductionLock::~ProductionLock() { QObject::disconnect(emptyMarks_); }

bool ProductionLock::JobOpen() const { return production_.Active(); }

// The open job's own name wins; before it is open the file name from the record stands in, so
// "/work/a.job" shows as "a.job". The result is empty when the mode holds on a damaged file, as
// there is no record then.
std::string ProductionLock::JobName() const {
  if (production_.Active()) return production_.Job()->name;
  return record_ ? FileNameOf(record_->jobPath) : std::string();
}

ShiftEntry ProductionLock::ProposedShift() const {
  // The configured operator first; else, like the lot, the last shift's.
  ShiftEntry shift = ReadLastShift(console_.Frame().programDirectory);
  if (!console_.Options().operatorName.empty()) shift.operatorName = console_.Options().operatorName;
  return shift;
}

// Writes the whole record, so call it after changing record_ and only while record_ has a value:
// it is dereferenced unchecked, and damaged_ alone makes Holds() true without one.
bool ProductionLock::Keep(std::string& error) {
  return WriteProductionMode(console_.Frame().programDirectory, *record_, error);
}

// Points into this object: the contents change with the shift and the empty marks, and the answer
// turns to null once the lock is left, so ask again rather than keep the pointer.
const RecordStation* ProductionLock::Station() const { return Holds() ? &station_ : nullptr; }

// The window's own record file takes precedence. Otherwise the file that belongs to the recorded
// job is opened on first use and cached in lockRecorder_. A failed open leaves the cache empty, so
// the next call tries again. Null means there is no station file and either no recorded job or a
// file that would not open.
RecordSink* ProductionLock::Recorder() {
  if (stationRecorder_) return stationRecorder_;
  if (!record_) return nullptr;
  if (!lockRecorder_) {
    std::string why;
    lockRecorder_ = RecordFile::Open(job::JobRecordPath(record_->jobPath), report_, why);
    if (!lockRecorder_ && report_) {
      report_("The record file " + job::JobRecordPath(record_->jobPath) + " cannot be opened: " + why);
    }
  }
  return lockRecorder_.get();
}

// Settles the lock from three cases: a damaged file holds without a job, a locked one supplies the
// record, and with none the job asked for becomes a new record. With neither a kept mode nor a job
// asked for it returns true early and leaves the window unlocked. Nothing is opened on the unit
// here; StartUp starts the connecting that leads to it.
bool ProductionLock::Restore(const StartOptions& options, std::string& error) {
  const std::string& directory = console_.Frame().programDirectory;
  const std::string asked = options.jobFile.empty() ? std::string() : AbsolutePath(options.jobFile);
  const ProductionModeRead read = ReadProductionMode(directory);
  switch (read.kind) {
    case ProductionModeRead::Kind::kDamaged:
      // record_ stays empty in this case, so damaged_ alone keeps Holds() true. The block that
      // sets problem_ from the record is skipped below, which lets this text survive.
      damaged_ = true;
      problem_ = read.problem + ": production mode holds, on no job; Leave Production Mode (the "
                                "unit's password) ends it";
      break;
    case ProductionModeRead::Kind::kLocked: record_ = read.record; break;
    case ProductionModeRead::Kind::kNone: {
      if (asked.empty()) return true;
      ProductionJob job;
      // Read here to refuse a job that cannot be parsed before the window locks on it. The parsed
      // result is dropped; OpenRecordedJob opens the file by its path later.
      if (!ReadProductionJob(asked, production_.LoadRules(), job, error)) return false;
      if (!IsPrintableUtf8(asked)) {
        error = "the job's path " + asked + " is not UTF-8 text, so production mode cannot keep it";
        return false;
      }
      const std::optional<std::string> digest = JobFileSha256(asked, error);
      if (!digest) {
        error = "job file " + asked + ": " + error;
        return false;
      }
      // Values are laid over each other from weakest to strongest: the last shift, then the
      // configured operator, then what the start options give.
      ShiftEntry shift = ProposedShift();
      if (!options.operatorName.empty()) shift.operatorName = options.operatorName;
      if (!options.lot.empty()) shift.lot = options.lot;
      // A lot taken over from the last shift does not count as given. With a lot option "L7" and a
      // configured operator nothing is asked; without the lot option the dialog comes up even
      // though the last lot fills the field.
      askShift_ = options.lot.empty() || shift.operatorName.empty();
      record_ = ProductionModeRecord{asked, *digest, shift, SocketMask()};
      if (!Keep(error)) {
        error = "production mode cannot be kept: " + error;
        return false;
      }
      break;
    }
  }
  // The kept lock wins over the job asked for at the start. A job equal to the recorded path
  // passes silently; a different one, or one asked for while a damaged file holds, is only logged
  // and the start goes on.
  if (!asked.empty() && read.kind != ProductionModeRead::Kind::kNone &&
      (!record_ || record_->jobPath != asked)) {
    // The lock holds: another job only once this one has been left with the password.
    console_.AppendLog("--job " + asked + " was not taken: production mode holds " +
                       (record_ ? "the job " + record_->jobPath : std::string("no job")) +
                       "; leave it first");
  }
  if (record_) {
    // Started from blank so that no job digest is carried in: OpenRecordedJob fills in jobSha256
    // when the job is really open.
    station_ = {};
    station_.operatorName = record_->shift.operatorName;
    station_.lot = record_->shift.lot;
    station_.emptySockets = record_->emptySockets;
    production_.SetRecordStation(station_);
    problem_ = JobChangedSince(*record_);
  }
  // Has to follow the settling of record_: without a station recorder, Recorder() derives the
  // record file's path from the recorded job.
  TakeUpCycleCutShort();
  counts_ = std::make_unique<ShiftCounts>(console_.GetClock().Now());
  ShowState();
  const QString name = QString::fromStdString(JobName());
  const QString caption =
      problem_.empty()
          ? QStringLiteral("Production mode holds %1: it is opened once the unit is connected").arg(name)
          : QString::fromStdString("The job cannot be opened: " + problem_);
  frame_.Results()->ShowNoResult(caption);
  frame_.ShowActivity(problem_.empty() ? QStringLiteral("Production mode: %1").arg(name)
                                       : QStringLiteral("Production mode: the job is not open"));
  return true;
}

// With a record file at hand the journal left behind is recorded there. Without one the journal is
// only looked up, and a found cycle or a lookup error becomes a kFailed text, so the operator
// hears of it either way. The text is logged at once and parked in cutShortText_ for StartUp,
// since the window is not up yet when Restore calls this.
void ProductionLock::TakeUpCycleCutShort() {
  CycleJournal journal(console_.Frame().programDirectory, kWindowCycleJournalFileName);
  CycleCutShort taken;
  if (RecordSink* recorder = Recorder()) {
    taken = RecordCycleCutShort(journal, *recorder);
  } else if (std::string error; journal.Find(error) || !error.empty()) {
    taken.kind = CycleCutShort::Kind::kFailed;
    taken.text = error.empty() ? "a cycle an earlier run began was cut short when the window "
                                 "ended, and it has no record file to record it in (production "
                                 "mode holds no job, no --record file is given): its note stays "
                                 "in " + journal.Path() + "; check the parts of that cycle in "
                                 "sockets 1 to 8 by hand"
                               : error;
  }
  if (taken.kind == CycleCutShort::Kind::kNone) return;
  console_.AppendLog(taken.text);
  cutShortText_ = taken.text;
  // A cycle that was already in the records needs no action and is shown as information; the other
  // outcomes are warnings.
  cutShortKind_ = taken.kind == CycleCutShort::Kind::kAlreadyRecorded ? MessageKind::Information
                                                                       : MessageKind::Warning;
}

void ProductionLock::StartUp() {
  if (!cutShortText_.empty()) {
    // Emptied before the box opens, so the text is shown once and HasStartNews() already answers
    // false while the box is up.
    const std::string text = std::exchange(cutShortText_, {});
    console_.MessageBox(text, cutShortKind_);
  }
  if (!Holds()) return;
  if (askShift_ && record_) {
    askShift_ = false;
    // A cancelled dialog keeps the proposed shift that Restore stored in record_, and askShift_ is
    // already cleared, so the question does not come back in this run.
    if (const auto shift = ui_.AskShift(QString::fromStdString(JobName()), record_->shift)) {
      record_->shift = *shift;
      station_.operatorName = shift->operatorName;
      station_.lot = shift->lot;
      production_.SetRecordStation(station_);
      std::string error;
      // The last shift is written only if the record itself could be kept. A failure of either is
      // shown but not undone: the shift typed in stays in force for this run.
      if (!Keep(error) || !WriteLastShift(console_.Frame().programDirectory, *shift, error)) {
        frame_.ShowActivity(QString::fromStdString("The shift could not be kept: " + error));
      }
    }
    ShowShift();
  }
  // USB Connect opens the job once the unit answers; without a job the unit is there to take
  // the password that leaves the mode.
  if (!JobOpen() && !console_.Unit().connected) frame_.Dispatch(command_id::kUsbConnect);
}

// Needs record_ to be set. The file is checked against the record again right before opening, as
// it may have changed since Restore or while the shift dialog was up. An empty problem_ means
// success, both for the check and for Open.
bool ProductionLock::OpenRecordedJob() {
  problem_ = JobChangedSince(*record_);
  if (!problem_.empty()) return false;
  // The shift's panel shows the data file's SHA-256, as the check read it.
  console_.Unit().image.digestSource = true;
  problem_ = production_.Open(record_->jobPath);
  if (problem_.empty()) {
    station_.jobSha256 = production_.Job()->sha256;
    return true;
  }
  // The flag stays on only with an open job; Unlock turns it off when that job is left.
  console_.Unit().image.digestSource = false;
  return false;
}

// Does nothing without a recorded job, which covers a lock held by a damaged file, and nothing
// when the job is already open, so connecting again does not open it twice. A failure leaves
// record_ in place and with it the lock.
void ProductionLock::UnitConnected() {
  if (!record_ || JobOpen() || !console_.Unit().connected) return;
  const QString name = QString::fromStdString(JobName());
  if (!OpenRecordedJob()) {
    ShowState();
    frame_.ShowActivity(QStringLiteral("Production mode: %1 was not opened").arg(name));
    console_.MessageBox("Production mode holds the job " + record_->jobPath +
                            ", which was not opened:\r\n" + problem_ +
                            "\r\nThe window stays locked; Leave Production Mode asks for the "
                            "unit's password.",
                        MessageKind::Warning);
    return;
  }
  ShowState();
  frame_.ShowActivity(QStringLiteral("Production mode: %1 opened on the unit; no cycle has run "
                                     "since")
                          .arg(name));
}

// Checks run from cheap to costly for the operator: connection, path text, file digest, then the
// shift dialog. Up to there a refusal changes no state. After that the record is set and kept, and
// each failing step has to take back what was set before it, or leave the window locked on
// purpose.
void ProductionLock::OpenJob() {
  if (Holds()) return;
  const std::optional<std::string> chosen = ui_.ChooseJobFile();
  if (!chosen) return;
  const std::string path = AbsolutePath(*chosen);
  const auto refuse = [&](const std::string& why) {
    frame_.ShowActivity(QStringLiteral("Open Job: the job was not opened"));
    console_.MessageBox("The job " + *chosen + " was not opened:\r\n" + why, MessageKind::Warning);
  };
  if (!console_.Unit().connected) {
    // Asked before the operator types the shift in: nothing can come of it.
    return refuse("no unit is connected: connect it first, the job's settings go to it as they "
                  "are applied");
  }
  if (!IsPrintableUtf8(path)) return refuse("its path is not UTF-8 text, so production mode cannot keep it");
  std::string error;
  const std::optional<std::string> digest = JobFileSha256(path, error);
  if (!digest) return refuse("it cannot be read: " + error);
  const std::optional<ShiftEntry> shift =
      ui_.AskShift(QString::fromStdString(FileNameOf(path)), ProposedShift());
  if (!shift) {
    frame_.ShowActivity(QStringLiteral("Open Job: cancelled"));
    return;
  }
  // Kept before the job goes to the unit: a crash half-way comes back locked, never unlocked.
  record_ = ProductionModeRecord{path, *digest, *shift, SocketMask()};
  if (!Keep(error)) {
    // Holds() turns true as soon as record_ is set, so it is cleared again here; otherwise the
    // window would be locked with nothing kept on disk.
    record_.reset();
    return refuse("production mode cannot be kept: " + error);
  }
  station_ = {};
  station_.operatorName = shift->operatorName;
  station_.lot = shift->lot;
  production_.SetRecordStation(station_);
  if (!OpenRecordedJob()) {
    // Copied because problem_ is rewritten or cleared below, before the reason is shown.
    const std::string why = problem_;
    std::string removeError;
    if (!RemoveProductionMode(console_.Frame().programDirectory, removeError)) {
      // The file would lock the next start: the window holds the lock now already.
      problem_ = why + "; and " + removeError;
      counts_ = std::make_unique<ShiftCounts>(console_.GetClock().Now());
      ShowState();
      return refuse(problem_);
    }
    // The file is gone, so the state in memory follows it: the window returns to unlocked, with no
    // shift left in the records' station.
    record_.reset();
    problem_.clear();
    station_ = {};
    production_.SetRecordStation({});
    return refuse(why);
  }
  if (!WriteLastShift(console_.Frame().programDirectory, *shift, error)) {
    frame_.ShowActivity(QString::fromStdString("The shift could not be kept for the next: " + error));
  }
  // The cached record file belongs to the job path it was opened for. Dropping it makes Recorder()
  // open the one that goes with the new job.
  lockRecorder_.reset();
  counts_ = std::make_unique<ShiftCounts>(console_.GetClock().Now());
  ShowState();
  frame_.ShowActivity(QStringLiteral("Production mode: %1").arg(QString::fromStdString(JobName())));
}

void ProductionLock::RecordTry(Operation operation, HandlerStatus status) {
  RecordAccessChange(Recorder(), Station(), console_, operation, status);
}

// The starting value kLockedOut stands when the tries are spent: the password is not sent and
// Judged is not called, yet the try is still recorded. Leaving with an open job goes through
// production_.Leave; leaving without one and Exit only check the password, so Exit keeps the job
// open. Recording comes before Unlock clears record_, so the access record can still name the
// shift.
HandlerStatus ProductionLock::TryPassword(Operation operation, std::string& password) {
  const SecretGuard wipe{&password};
  HandlerStatus status = HandlerStatus::kLockedOut;
  if (tries_.Refusing().count() == 0) {
    // Leaving closes the open job as the unit accepts the password.
    status = operation == Operation::kLeaveProduction && production_.Active()
                 ? production_.Leave(password)
                 : CheckPassword(console_, password).status;
    tries_.Judged(status);
  }
  RecordTry(operation, status);
  return status;
}

// Called after Judged has counted the try, so a refusal that uses up the last one is answered with
// the lockout text and earlier ones with the tries left. Statuses other than a refusal or a
// lockout are told as a password the unit did not judge.
std::string ProductionLock::NoteAfter(HandlerStatus status) {
  if (status == HandlerStatus::kLockedOut) return "Nothing was sent: " + LockoutText(tries_.Refusing()) + ".";
  if (status == HandlerStatus::kRefused) {
    if (const auto refusing = tries_.Refusing(); refusing.count() > 0) {
      return "The unit refused the password; " + LockoutText(refusing) + ".";
    }
    return "The unit refused the password: " + TriesLeftText(tries_.Left()) + ".";
  }
  return "The unit did not judge the password (" + std::string(HandlerStatusText(status)) +
         "): try again.";
}

// Failing to remove the file does not keep the lock: this run is unlocked and the operator is told
// that the next start will be locked again. ShowState comes last because it reads Holds(), which
// depends on record_ and damaged_ being cleared.
void ProductionLock::Unlock() {
  std::string error;
  if (!RemoveProductionMode(console_.Frame().programDirectory, error)) {
    report_("Production mode was left, but " + error + " stays: the next start comes back "
            "locked on the job");
  }
  record_.reset();
  damaged_ = false;
  problem_.clear();
  counts_.reset();
  lockRecorder_.reset();
  station_ = {};
  production_.SetRecordStation({});
  console_.Unit().image.digestSource = false;
  ShowState();
}

void ProductionLock::Leave() {
  if (!Holds()) return;
  if (!console_.Unit().connected) {
    console_.MessageBox("Leaving production mode asks for the unit's password: connect the unit "
                        "first.",
                        MessageKind::Warning);
    return;
  }
  // Stays kCancelled when the dialog closes without a try; otherwise it holds the status of the
  // last one. A refusal followed by an accepted password therefore ends as kOk.
  HandlerStatus last = HandlerStatus::kCancelled;
  const std::string note =
      tries_.Refusing().count() > 0
          ? "Nothing is sent yet: " + LockoutText(tries_.Refusing()) + "."
          : "The unit's password leaves production mode (" + TriesLeftText(tries_.Left()) + ").";
  ui_.RunUnlockDialog(note, [&](std::string& password) {
    last = TryPassword(Operation::kLeaveProduction, password);
    return UnlockAnswer{last == HandlerStatus::kOk, last == HandlerStatus::kOk ? "" : NoteAfter(last)};
  });
  if (last == HandlerStatus::kOk) {
    // Runs after the dialog has returned, not inside its callback, so the state is cleared once no
    // further try can come from it.
    Unlock();
    frame_.ShowActivity(QStringLiteral("Production mode left"));
    return;
  }
  if (last == HandlerStatus::kCancelled) return;
  // A lockout was already explained by the note in the dialog, so it gets the status line but no
  // error box.
  if (last != HandlerStatus::kLockedOut) console_.Tell(Notice::kPasswordError, MessageKind::Error);
  frame_.ShowActivity(PasswordLine(Operation::kLeaveProduction, last));
}

// Leaves the lock and its file untouched even when the password is accepted, which is why the next
// start is locked again. The boxes and the dialog run their own event loops, so a second close
// request can arrive while one is being answered; askingToClose_ turns it down.
bool ProductionLock::AllowClose() {
  if (!Holds()) return true;
  if (askingToClose_) return false;
  askingToClose_ = true;
  // Clears the flag on every return path below; if it stayed set, later attempts to close would be
  // turned down without a question.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{askingToClose_};
  if (!console_.Unit().connected) {
    RecordTry(Operation::kExit, HandlerStatus::kNotConnected);
    frame_.ShowActivity(QStringLiteral("Production mode holds: Exit asks for the unit's password"));
    console_.MessageBox("Production mode holds: the program ends only with the unit's password. "
                        "Connect the unit (USB Connect, F2) first.",
                        MessageKind::Warning);
    return false;
  }
  HandlerStatus last = HandlerStatus::kCancelled;
  const std::string note =
      tries_.Refusing().count() > 0
          ? "Nothing is sent yet: " + LockoutText(tries_.Refusing()) + "."
          : "The unit's password ends the program; production mode holds again at the next "
            "start (" + TriesLeftText(tries_.Left()) + ").";
  ui_.RunUnlockDialog(note, [&](std::string& password) {
    last = TryPassword(Operation::kExit, password);
    return UnlockAnswer{last == HandlerStatus::kOk, last == HandlerStatus::kOk ? "" : NoteAfter(last)};
  });
  if (last == HandlerStatus::kOk) return true;
  if (last == HandlerStatus::kCancelled) return false;
  if (last != HandlerStatus::kLockedOut) console_.Tell(Notice::kPasswordError, MessageKind::Error);
  frame_.ShowActivity(PasswordLine(Operation::kExit, last));
  return false;
}

// The refusal check precedes send, so nothing reaches the unit during a lockout. Sent passwords
// are counted by the same tries_ that TryPassword uses, so guesses spread over several dialogs
// share one limit.
HandlerStatus ProductionLock::SendPassword(const std::function<HandlerStatus()>& send) {
  if (!Holds()) return send();
  if (const auto refusing = tries_.Refusing(); refusing.count() > 0) {
    std::string text = LockoutText(refusing);
    // The cast to unsigned char is required: toupper has undefined behaviour for a negative char
    // value.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    console_.MessageBox(text + ".", MessageKind::Warning);
    return HandlerStatus::kLockedOut;
  }
  const HandlerStatus status = send();
  tries_.Judged(status);
  return status;
}

QString ProductionLock::PasswordLine(Operation operation, HandlerStatus status) {
  return QString::fromStdString(PasswordRefusedLine(operation, status, Holds() ? &tries_ : nullptr));
}

// Ignored without a recorded job and for sockets outside 1 to 8. With 2 and 5 marked, marking 3
// gives 2, 3 and 5, and unmarking 5 then leaves 2 and 3. The station and the frame take the new
// mask even if it cannot be kept on disk.
void ProductionLock::SetEmpty(int socket, bool empty) {
  if (!record_ || socket < 1 || socket > 8) return;
  const SocketMask mark = SocketMask().With(socket);
  record_->emptySockets =
      empty ? record_->emptySockets | mark : record_->emptySockets.Without(mark);
  // The records of the shift say "empty" for it from now on.
  station_.emptySockets = record_->emptySockets;
  production_.SetRecordStation(station_);
  std::string error;
  if (!Keep(error)) {
    frame_.ShowActivity(QString::fromStdString("The empty mark holds for this run only: " + error));
  }
  frame_.SetEmptySockets(record_->emptySockets);
  ShowShift();
}

// Gates come in a fixed order: a held lock without an open job refuses, the interlock asks outside
// production mode, and Prepare may refuse for the job. Results are cleared before these gates, so
// a refused operation does not leave the previous marks on the sockets.
void ProductionLock::RunOperation(Operation operation) {
  const std::string title = OperationTitle(operation);
  if (HasSocketResults(operation)) frame_.ClearSocketResults();
  if (Holds() && !JobOpen()) {
    frame_.ShowActivity(QStringLiteral("%1: refused: production mode's job is not open")
                            .arg(QString::fromStdString(title)));
    const std::string why =
        !problem_.empty() ? problem_
                          : std::string("connect the unit (USB Connect, F2) and the job opens on it");
    const std::string text = title + " was not run: production mode holds " +
                             (record_ ? "the job " + JobName() : std::string("no job")) +
                             ", which is not open:\r\n" + why;
    console_.AppendLog(text + "\r\n");
    console_.MessageBox(text, MessageKind::Warning);
    return;
  }
  // The interlock applies only outside production mode, to operations with socket results and with
  // a unit connected. No reasons means no question, even if an answer was given in advance.
  if (!Holds() && HasSocketResults(operation) && console_.Unit().connected) {
    const std::vector<std::string> reasons =
        interlock_.Reasons(console_.Form(), console_.Unit(), console_.Frame());
    const auto confirmed = [&] {
      return interlockAnswer_ ? *interlockAnswer_
                              : ui_.ConfirmInterlock(InterlockQuestion(title, reasons));
    };
    if (!reasons.empty() && !confirmed()) {
      frame_.ShowActivity(QString::fromStdString(title + ": not run, nothing was sent (" +
                                                 reasons.front() + ")"));
      return;
    }
  }
  if (const std::optional<std::string> why = production_.Prepare(operation)) {
    frame_.ShowActivity(QStringLiteral("%1: refused by the job").arg(QString::fromStdString(title)));
    const std::string text =
        title + " was not run: the job " + production_.Job()->name + " refuses it:\r\n" + *why;
    console_.AppendLog(text + "\r\n");
    console_.MessageBox(text, MessageKind::Warning);
    return;
  }
  const OperationOutcome outcome = production_.Run(operation);
  if (operation == Operation::kDownload) interlock_.DownloadEnded(outcome.status);
  // Counted only for an open job, with the sockets marked empty passed along so that the count can
  // tell them from filled ones.
  if (JobOpen() && counts_) counts_->Count(operation, outcome.FailureMask(), EmptySockets());
  frame_.ShowOperationResult(operation, outcome.status, outcome.FailureMask());
  if (Holds()) ShowShift();
}

// Notices come out before the verdict: an earlier cycle cut short, a journal problem, then the
// download's result. A cycle without a record counts as refused; one with a record counts as run,
// even if that record could not be written.
void ProductionLock::RunCycle() {
  if (!Holds()) return;  // outside production mode the keys are the controls' own
  frame_.ClearSocketResults();
  const auto refuse = [this](const std::string& why) {
    ++cyclesRefused_;
    frame_.ShowActivity(QStringLiteral("Cycle: refused, nothing was sent to the parts"));
    const std::string text = "The cycle was not run:\r\n" + why;
    console_.AppendLog("The cycle was not run: " + why + "\r\n");
    console_.MessageBox(text, MessageKind::Warning);
  };
  if (!JobOpen()) {
    return refuse("production mode holds " +
                  (record_ ? "the job " + JobName() : std::string("no job")) + ", which is not open: " +
                  (!problem_.empty() ? problem_
                                     : std::string("connect the unit (USB Connect, F2) and the job "
                                                   "opens on it")));
  }
  const WindowCycle cycle = production_.RunCycle();
  if (cycle.cutShort) {
    console_.AppendLog(cycle.cutShort->text);
    console_.MessageBox(cycle.cutShort->text, cycle.cutShort->kind == CycleCutShort::Kind::kRecorded
                                                  ? MessageKind::Warning
                                                  : MessageKind::Information);
  }
  if (!cycle.journalProblem.empty()) {
    console_.AppendLog("Cycle journal: " + cycle.journalProblem);
    console_.MessageBox(cycle.journalProblem + ": check the cycle journal before the next insertion.",
                        MessageKind::Error);
  }
  if (cycle.download) {
    interlock_.DownloadEnded(cycle.download->status);
    frame_.ShowOperationResult(Operation::kDownload, cycle.download->status, {});
  }
  if (!cycle.record) {
    if (Holds()) ShowShift();
    return refuse(cycle.refused);
  }
  ++cyclesRun_;
  const CycleRecord& record = *cycle.record;
  // The verdict is the cycle's: the last socket operation's results, or the step that failed.
  Operation shown = Operation::kProgram;
  HandlerStatus status = HandlerStatus::kOk;
  // The last step with socket results decides what is shown. For Program followed by Verify that
  // is Verify with its status; steps with unknown names or without socket results are passed over.
  for (const CycleStep& step : record.steps) {
    const std::optional<Operation> operation = OperationNamed(step.name);
    if (!operation || !HasSocketResults(*operation)) continue;
    shown = *operation;
    if (step.status) status = *step.status;
  }
  // No failure mask means the cycle has no result per socket. The first step whose verdict is
  // neither kOk nor kSocketFailed then supplies the status, and also the operation shown if it has
  // socket results. A step status that is missing or kOk is replaced by kNoReply.
  if (!record.failed) {
    for (const CycleStep& step : record.steps) {
      if (step.verdict != Verdict::kOk && step.verdict != Verdict::kSocketFailed) {
        if (const std::optional<Operation> operation = OperationNamed(step.name);
            operation && HasSocketResults(*operation)) {
          shown = *operation;
        }
        status = step.status && *step.status != HandlerStatus::kOk ? *step.status
                                                                   : HandlerStatus::kNoReply;
        break;
      }
    }
    // Without a mask the cycle must not be shown as passed, so a status that is still kOk becomes
    // kNoReply.
    if (status == HandlerStatus::kOk) status = HandlerStatus::kNoReply;
  } else if (status != HandlerStatus::kOk && status != HandlerStatus::kSocketsFailed) {
    // With a mask present, the mask outweighs a status that is neither kOk nor kSocketsFailed: no
    // failed socket gives kOk, while socket 3 in the mask gives kSocketsFailed.
    status = record.failed->Empty() ? HandlerStatus::kOk : HandlerStatus::kSocketsFailed;
  }
  if (counts_) counts_->CountCycle(record.failed, EmptySockets());
  frame_.ShowOperationResult(shown, status, record.failed);
  const std::string number = std::to_string(record.head.who.cycle.value_or(0));
  const ResultPresentation presented = PresentOutcome(shown, status, record.failed, EmptySockets());
  std::string line = "Cycle " + number + ": " + presented.statusLine;
  if (!cycle.written) {
    line += "; its record was not written";
    console_.MessageBox("The record of cycle " + number + " could not be written to " +
                            (production_.Recorder() ? production_.Recorder()->Where() : std::string()) +
                            ": check the record file before the next insertion.",
                        MessageKind::Error);
  }
  frame_.ShowActivity(QString::fromStdString(line));
  ShowShift();
}

void ProductionLock::ShowShift() {
  if (!Holds()) return;
  // Makes sure the counts exist before they are dereferenced below; a shift created here starts
  // counting from now.
  if (!counts_) counts_ = std::make_unique<ShiftCounts>(console_.GetClock().Now());
  ShiftView view;
  view.jobName = QString::fromStdString(JobName());
  if (record_) {
    view.operatorName = QString::fromStdString(record_->shift.operatorName);
    view.lot = QString::fromStdString(record_->shift.lot);
  }
  // Image name, checksum and digest stay blank until the job is open, as the unit's image does not
  // stand for the recorded job before that.
  if (JobOpen()) {
    const ImageState& image = console_.Unit().image;
    view.imageName = QString::fromStdString(FileNameOf(image.sourceFilePath));
    view.checksum = QString::fromLatin1(console_.Form().dataInfo.checksum.c_str());
    view.sha256 = QString::fromStdString(image.sourceSha256);
  }
  view.emptySockets = EmptySockets();
  view.partsPerHour = counts_->PartsPerHour(console_.GetClock().Now());
  frame_.Results()->ShowShift(view, *counts_);
}

// Brings the whole window in line with Holds(), so call it after record_, damaged_, problem_ and
// counts_ have their new values.
void ProductionLock::ShowState() {
  const bool holds = Holds();
  frame_.SetSettingsLocked(holds);
  frame_.SetEmptySockets(EmptySockets());
  if (holds) {
    frame_.ShowDocumentTitle(record_ ? QString::fromStdString(JobName())
                                     : QStringLiteral("Production mode"));
    // Read before ShowShift, which brings the panel up. isVisibleTo ignores whether the frame
    // itself is on screen yet, so this also works from Restore, before the window shows.
    const bool shown = frame_.Results()->Yield()->isVisibleTo(&frame_);
    ShowShift();
    // The window takes the panel's room too.
    if (!shown) frame_.FitWhenIdle();
  } else {
    frame_.ShowDocumentTitle(QString::fromLatin1(kUntitledTitle));
    frame_.Results()->HideYield();
  }
  // The form's option and address boxes follow the lock.
  console_.ShowFormValues();
}

}  // namespace ordevan::ui
