#include "window/AuditTrail.h"

#include "records/ConsoleRecords.h"
#include "records/RecordSink.h"

namespace ordevan::ui {

void RecordAccessChange(RecordSink* recorder, const RecordStation* context, Console& console,
                        Operation operation,
                        HandlerStatus status, std::optional<uint8_t>) {
  if (!recorder || status == HandlerStatus::kCancelled) return;
  // The record takes the key-lock state from the console, which shows the unit's by now.
  recorder->Write(AccessRecordOf(console, operation, status, context));
}

}  // namespace ordevan::ui
