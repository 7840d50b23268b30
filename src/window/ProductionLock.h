#pragma once
// Production mode as a lock that holds. Entered with Open Job (the operator and the lot asked
// for) or `--job FILE`, and kept in the program directory, so that a restart or a crash comes
// back locked on the same job: the job is opened again on the unit once it is connected, and
// refused, with the reason, when its file changed or is gone; the window then stays locked and
// only the unit's password leaves it. Exit and closing the window ask that password too. While
// the lock holds, PasswordTries limits the guesses of every dialog that sends a password, and
// every try to leave or to end the program is an access record. Beside it the shift's panel
// and, outside production mode, the interlock before a socket operation.
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/ConsoleUi.h"
#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/SocketMask.h"
#include "records/RecordFile.h"
#include "records/Records.h"
#include "window/Interlock.h"
#include "window/PasswordTries.h"
#include "window/ProductionModeFile.h"
#include "window/ShiftCounts.h"
#include "window/StartOptions.h"

namespace ordevan {
class Console;
}

namespace ordevan::ui {

class CMainFrame;
class ProductionMode;
class QtUi;

class ProductionLock {
 public:
  // `stationRecorder` is the window's record file (--record), none when it has none; `report`
  // tells the operator once that a record file cannot be written.
  ProductionLock(CMainFrame& frame, Console& console, QtUi& ui, ProductionMode& production,
                 RecordSink* stationRecorder, std::function<void(const std::string&)> report);
  ~ProductionLock();
  ProductionLock(const ProductionLock&) = delete;
  ProductionLock& operator=(const ProductionLock&) = delete;

  // At the start, before the window shows: the program directory's production mode, else the
  // one `--job` asks for. False with `error` when the window cannot start (a `--job` file that
  // cannot be read or parsed, a production mode that cannot be kept).
  bool Restore(const StartOptions& options, std::string& error);
  // Once the window is up: a cycle an earlier run left unrecorded told, the shift's operator
  // and lot asked where the start did not give both, then the unit connected, which opens the
  // job on it.
  void StartUp();
  // The start has something to tell before anything is sent.
  bool HasStartNews() const { return !cutShortText_.empty(); }

  // Production mode holds: on a job that is open on the unit, or on one that is not (yet).
  bool Holds() const { return record_.has_value() || damaged_; }
  bool JobOpen() const;
  // Why the job is not open while the mode holds; empty otherwise.
  const std::string& Problem() const { return problem_; }
  const std::optional<ProductionModeRecord>& Record() const { return record_; }
  // The sockets marked empty for the shift.
  SocketMask EmptySockets() const { return record_ ? record_->emptySockets : SocketMask(); }
  const ShiftCounts* Counts() const { return counts_.get(); }
  PasswordTries& Tries() { return tries_; }
  Interlock& GetInterlock() { return interlock_; }

  // File > Open Job, File > Leave Production Mode.
  void OpenJob();
  void Leave();
  // Asked before the window closes: true when it may (not in production mode, or the unit
  // accepted the password).
  bool AllowClose();
  // Download and the socket operations: what production mode or the interlock checks first,
  // then the operation with its record, its marks, verdict and status-bar line, and the count.
  void RunOperation(Operation operation);
  // Space, Enter or the cycle key in production mode: the job's cycle, one verdict, one cycle
  // record; or why it was refused, with nothing sent to the parts and nothing recorded.
  void RunCycle();
  // Cycles run and refused since the start, for the tests and the status.
  int CyclesRun() const { return cyclesRun_; }
  int CyclesRefused() const { return cyclesRefused_; }
  // The interlock's answer given in advance (commands pressed from the command line: whoever
  // scripted them has answered); none asks the operator.
  void AnswerInterlock(std::optional<bool> answer) { interlockAnswer_ = answer; }
  // After USB Connect: a job the mode holds but has not opened yet is opened on the unit.
  void UnitConnected();
  // Marks a socket empty for the shift, or takes the mark away.
  void SetEmpty(int socket, bool empty);

  // A password typed into any dialog: while the mode holds, refused without sending it while
  // the tries are spent (a box says for how long), otherwise sent with `send` and its verdict
  // counted. Outside production mode just sent.
  HandlerStatus SendPassword(const std::function<HandlerStatus()>& send);
  // The status bar's line after a password dialog closed with `status`; empty when there is
  // nothing to add.
  QString PasswordLine(Operation operation, HandlerStatus status);

  // Where the lock's own access records go: the station's record file, else the job's.
  RecordSink* Recorder();
  // The shift, as the records name it (and the job's SHA-256 while it is open); none outside
  // production mode.
  const RecordStation* Station() const;

 private:
  std::string JobName() const;
  ShiftEntry ProposedShift() const;
  bool Keep(std::string& error);
  // The job `record_` names, opened on the connected unit; false with `problem_` set.
  bool OpenRecordedJob();
  // The window's cycle journal an earlier run left, recorded as interrupted into the record
  // file its cycles went to, before anything is sent; told in the log now, in a box once the
  // window is up.
  void TakeUpCycleCutShort();
  void Unlock();
  void ShowState();
  void ShowShift();
  HandlerStatus TryPassword(Operation operation, std::string& password);
  void RecordTry(Operation operation, HandlerStatus status);
  std::string NoteAfter(HandlerStatus status);

  CMainFrame& frame_;
  Console& console_;
  QtUi& ui_;
  ProductionMode& production_;
  RecordSink* stationRecorder_;
  std::function<void(const std::string&)> report_;
  std::optional<ProductionModeRecord> record_;
  bool damaged_ = false;  // held by a ProductionMode.json that names no job it can be taken at
  bool askShift_ = false;
  std::string problem_;
  std::string cutShortText_;
  MessageKind cutShortKind_ = MessageKind::Warning;
  std::unique_ptr<ShiftCounts> counts_;
  std::unique_ptr<RecordFile> lockRecorder_;
  RecordStation station_;
  PasswordTries tries_;
  Interlock interlock_;
  bool askingToClose_ = false;
  std::optional<bool> interlockAnswer_;
  QMetaObject::Connection emptyMarks_;
  int cyclesRun_ = 0;
  int cyclesRefused_ = 0;
};

}  // namespace ordevan::ui
