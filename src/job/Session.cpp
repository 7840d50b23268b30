/*
 * Holds the small helpers that job steps share: building results, connecting the unit, and writing
 * access records. A failed record does not stop a step at once: RecordAccess keeps the reason in
 * the Session, and WithRecordError later turns the step's result into a failure. Call them in that
 * order.
 */
#include "job/Session.h"

#include <cctype>

#include "console/Console.h"
#include "job/StepRuns.h"
#include "records/ConsoleRecords.h"
#include "records/RecordSink.h"

namespace ordevan::job {

StepResult Ok() { return {}; }

StepResult Failed(std::string why) {
  StepResult r;
  r.outcome = Verdict::kFailed;
  r.detail = std::move(why);
  return r;
}

StepResult NeedsConnection(Session& s) {
  if (!s.console.Unit().connected) return Failed("not connected (run connect first)");
  return Ok();
}

std::string UpperCase(std::string text) {
  // The cast matters: std::toupper is undefined for negative values, which a plain char may hold.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

ConnectOutcome ConnectUnit(Session& s) {
  const ConnectOutcome found = OnUsbConnect(s.console);
  if (found.status != HandlerStatus::kMaintenanceAsked) return found;
  const bool allowed = s.op && s.op->AskOperator(MaintenanceQuestion(found.data));
  return MaintainAtConnect(s.console, found, allowed);
}

void TellRecorderNotice(Session& s) {
  if (!s.recorder) return;
  const std::string notice = s.recorder->TakeNotice();
  if (notice.empty()) return;
  if (s.op) s.op->PrintError(notice);
  s.console.AppendLog(notice);
}

void RecordAccess(Session& s, Operation operation, HandlerStatus status) {
  if (s.recorder && !s.recorder->Write(AccessRecordOf(s.console, operation, status, s.station)) &&
      s.recordError.empty()) {
    // Only the first failure is kept; later ones do not overwrite it.
    s.recordError = s.recorder->LastError();
  }
  TellRecorderNotice(s);
}

// Keeps the step's own detail in front of the record error. It uses s.recorder unchecked, so
// recordError may be set only while a recorder is lent.
StepResult WithRecordError(Session& s, StepResult r) {
  if (s.recordError.empty()) return r;
  r.outcome = Verdict::kFailed;
  r.detail = (r.detail.empty() ? "" : r.detail + "; ") + "the record could not be written to " +
             s.recorder->Where() + ": " + s.recordError;
  return r;
}

}  // namespace ordevan::job
