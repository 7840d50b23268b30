#pragma once
// Download and the socket operations as production sees them: the window's own handler runs,
// and its outcome is kept as a record keeps it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"
#include "console/Operation.h"

namespace ordevan {

class Console;

struct OperationOutcome {
  HandlerStatus status = HandlerStatus::kNoReply;
  // From the status; kInterrupted when the unit dropped out of a Program.
  Verdict verdict = Verdict::kFailed;
  std::string detail;                 // why it failed, when it did
  std::optional<uint8_t> failureMask;  // when the unit's RESULT came
  // The record's words for the sockets ("Success", "Done", "Fail"), after a socket operation.
  std::optional<SocketTexts> sockets;
  long long durationMs = 0;
  // The operation whose results stand in for this one's, e.g. "verify" for a Program the
  // unit dropped out of.
  std::string recoveredBy;
  // Program: the unit answered GETCOUNT after it; otherwise the form still shows the counters
  // from before.
  bool countersRead = false;
  // After the unit was found again on its port: the groups of writer settings sent to it again
  // because it came back holding others ("device", "vdd", "vpp", "options"), and whether it was
  // another unit (socket ids other than those read when the station was set up).
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;
};

// Runs the handler whatever the flags say, so the window behaves as it does unrecorded.
OperationOutcome RunOperation(Console& console, Operation operation);

// Asks the unit for its Buffer Checksum; none when it gave no answer.
std::optional<uint16_t> AskBufferChecksum(Console& console);

}  // namespace ordevan
