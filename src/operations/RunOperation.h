#pragma once
// Download and the socket operations as production runs them: the window's own handler runs,
// and its outcome is kept as typed data for the records.
#include <cstdint>
#include <optional>

#include "console/Operation.h"
#include "console/OperationOutcome.h"

namespace ordevan {

class Console;
class RecordSink;
struct RecordStation;

// Runs the handler whatever the flags say, so the window behaves as it does unrecorded. Any
// other operation is refused (kBadReply is never made up for it): nothing is sent.
OperationOutcome RunOperation(Console& console, Operation operation);

// Runs the operation and writes its record to `sink` when there is one. A record that cannot be
// written is the sink's to report.
OperationOutcome RunAndRecord(Console& console, Operation operation, RecordSink* sink,
                              const RecordStation* station = nullptr);

// Asks the unit for its Buffer Checksum; none when it gave no answer.
std::optional<uint16_t> AskBufferChecksum(Console& console);

}  // namespace ordevan
