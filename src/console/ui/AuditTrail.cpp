/*
 * Turns the outcome of an access operation into one entry for the cycle recorder.
 */
#include "console/ui/AuditTrail.h"

#include "records/CycleRecorder.h"
#include "records/Operation.h"

namespace ordevan::ui {

void RecordAccessChange(CycleRecorder* recorder, Console& console, Operation operation,
                        HandlerStatus status, std::optional<uint8_t> keyLock) {
  // Without a recorder, or when the operator cancelled, nothing is recorded.
  if (!recorder || status == HandlerStatus::kCancelled) return;
  OperationOutcome outcome;
  outcome.status = status;
  outcome.verdict = VerdictOf(status);
  // A failure's status text takes precedence, so the key lock is named only after success.
  if (status != HandlerStatus::kOk) {
    outcome.detail = std::string(HandlerStatusText(status));
  } else if (keyLock) {
    outcome.detail = *keyLock ? "key lock on" : "key lock off";
  }
  recorder->Record(console, operation, outcome);
}

}  // namespace ordevan::ui
