#include "window/AuditTrail.h"

#include "records/CycleRecorder.h"

namespace ordevan::ui {

void RecordAccessChange(CycleRecorder* recorder, Console& console, Operation operation,
                        HandlerStatus status, std::optional<uint8_t>,
                        const RecordStation* station) {
  if (!recorder || status == HandlerStatus::kCancelled) return;
  // The record takes the key-lock state from the console, which shows the unit's by now.
  recorder->RecordAccess(console, operation, status, station);
}

}  // namespace ordevan::ui
