#pragma once
// Download and the socket operations as production runs and records them: the handler's status,
// the verdict, and the sockets' results as the unit's bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/SocketMask.h"

namespace ordevan {

// A socket operation whose command went to the unit: which sockets failed, when its RESULT
// came. Without one every socket counts as failed (the boxes say "Fail"), and no part was found
// bad.
struct SocketResults {
  Operation operation = Operation::kProgram;  // whose words: Erase's passing sockets are "Done"
  std::optional<SocketMask> failed;
  SocketMask Failed() const { return failed.value_or(SocketMask::All()); }
  bool operator==(const SocketResults&) const = default;
};

struct OperationOutcome {
  HandlerStatus status = HandlerStatus::kNoReply;
  // From the status; kInterrupted when the unit dropped out of a Program.
  Verdict verdict = Verdict::kFailed;
  std::string detail;  // why it failed, when it did
  // After a socket operation whose command went out.
  std::optional<SocketResults> sockets;
  long long durationMs = 0;
  // The operation whose results stand in for this one's, e.g. "verify" for a Program the
  // unit dropped out of.
  std::string recoveredBy;
  // Program: the unit answered GETCOUNT after it; otherwise the form still shows the counters
  // from before.
  bool countersRead = false;
  // Nobody knows the counters after it: a Program went to the unit and no GETCOUNT answered
  // after it (nor a GETINFO of the unit found again). The form's are the ones from before.
  bool countersUnknown = false;
  // After the unit was found again on its port: the groups of writer settings sent to it again
  // because it came back holding others ("device", "vdd", "vpp", "options"), and whether it was
  // another unit (socket ids other than those read when the station was set up).
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;

  // The unit's failure mask, when its RESULT came.
  std::optional<SocketMask> FailureMask() const {
    return sockets ? sockets->failed : std::nullopt;
  }
};

}  // namespace ordevan
