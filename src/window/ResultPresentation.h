#pragma once
// How the window shows the end of an operation at a glance: a mark per socket, one overall
// verdict, and a line for the status bar. Read from the outcome (its status and the unit's
// failure mask), never from the texts the boxes show. Toolkit-free, so the rules are tested on
// their own; the window draws what they return.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/UnitState.h"
#include "imagefiles/DataFileProblem.h"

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

// The verdict as production mode shows it across the bench: "PASS", "FAIL 2: 3 6" (the
// failed sockets' numbers after the count), "NO RESULT", "NOT RUN".
std::string ProductionVerdictText(const ResultPresentation& result);

// While an operation runs, the verdict names it and its time so far: "Program… 0:03".
std::string RunningVerdictText(const std::string& operation, std::chrono::seconds elapsed);

// The log's line after a socket operation in which sockets failed: "sockets 3 and 6 failed";
// empty when none did.
std::string FailedSocketsLogLine(SocketMask mask);

// A socket tile of production mode: what it shows under its number.
enum class TileState : uint8_t {
  kIdle,     // no result stands for the socket: start-up, a new job, the unit gone
  kRunning,  // an operation runs; the last result no longer stands
  kPass,
  kFail,
  kUnknown,  // the operation ran and the unit gave no result
};

TileState TileStateOf(SocketMark mark);
// "PASS" ("DONE" after Erase), "FAIL", "RUNNING", "UNKNOWN"; empty while idle.
std::string TileWord(TileState state, Operation operation);
// Every word a tile can show, so that a tile is as wide as its widest word from the start.
std::span<const char* const> TileWords();

}  // namespace ordevan::ui
