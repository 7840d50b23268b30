#pragma once
// The audit trail of the unit's access: a password change, a counter clear or a key-lock
// switch leaves its outcome in the record file, with its time and station, never a password;
// so does every try of the password to leave production mode or to end the program in it.
#include <cstdint>
#include <optional>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"

namespace ordevan {
class Console;
class RecordSink;
struct RecordStation;
}

namespace ordevan::ui {

// Nothing without a record file, and nothing for a dialog left without a press (kCancelled):
// the unit heard nothing. `keyLock` is the unit's key-lock state after a Key Lock press;
// `context` names the station, and the shift's operator and lot while production mode holds.
void RecordAccessChange(RecordSink* recorder, const RecordStation* context, Console& console,
                        Operation operation,
                        HandlerStatus status, std::optional<uint8_t> keyLock = std::nullopt);

}  // namespace ordevan::ui
