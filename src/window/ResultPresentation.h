#pragma once
// How the window shows the end of an operation at a glance: a mark per socket, one overall
// verdict, and a line for the status bar. Read from the outcome (its status and the unit's
// failure mask), never from the texts the boxes show. Toolkit-free, so the rules are tested on
// their own; the window draws what they return.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/FormState.h"
#include "console/HandlerOutcome.h"
#include "console/Operation.h"

namespace ordevan::ui {

enum class SocketMark : uint8_t {
  kNotRun,   // nothing to show: no result, or the boxes were shown anew
  kPass,
  kFail,
  kUnknown,  // the operation ran, and no result came: the part's state is not known
};

enum class VerdictKind : uint8_t { kNotRun, kPass, kFail, kNoResult };

struct ResultPresentation {
  VerdictKind verdict = VerdictKind::kNotRun;
  int failedSockets = 0;
  std::array<SocketMark, kSocketCount> marks{};
  SocketMask failed;  // the sockets marked kFail
  std::string statusLine;  // empty: the status bar has nothing to add
};

// Program, Verify, Erase and Blank Check: the operations with a result per socket.
bool HasSocketResults(Operation operation);

// A line that stopped answering, as the operator should hear it: the cable, the power, the unit.
bool IsLineFailure(HandlerStatus status);

ResultPresentation PresentOutcome(Operation operation, HandlerStatus status,
                                  std::optional<SocketMask> failureMask);

// File Open's line: the format the file was read as (and the name its S0 header gave), or why
// it was refused; empty when nothing was opened (cancelled, busy).
std::string FileOpenStatusLine(const HandlerOutcome<DataFileProblem>& opened,
                               const ImageState& image);

// "PASS", "FAIL 2", "NOT RUN", "NO RESULT".
std::string VerdictText(const ResultPresentation& result);

// "socket 3", "sockets 3 and 6", "sockets 1, 3 and 6"; empty for an empty mask.
std::string SocketListText(SocketMask sockets);

// The operation as the window names it: "Download", "Blank Check", "F/W Upgrade", ...
std::string OperationTitle(Operation operation);

}  // namespace ordevan::ui
