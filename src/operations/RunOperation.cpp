#include "operations/RunOperation.h"

#include <chrono>

#include "console/Console.h"
#include "operations/Operations.h"
#include "records/ConsoleRecords.h"
#include "records/RecordSink.h"

namespace ordevan {
namespace {

std::string DetailOf(HandlerStatus status) {
  if (status == HandlerStatus::kOk) return {};
  return std::string(HandlerStatusText(status));
}

}  // namespace

OperationOutcome RunOperation(Console& console, Operation operation) {
  OperationOutcome outcome;
  Clock& clock = console.GetClock();
  const auto start = clock.Now();
  std::optional<HandlerOutcome<SocketResult>> sockets;
  switch (operation) {
    case Operation::kDownload: outcome.status = OnDownload(console).status; break;
    case Operation::kProgram: sockets = OnProgram(console); break;
    case Operation::kVerify: sockets = OnVerify(console); break;
    case Operation::kErase: sockets = OnErase(console); break;
    case Operation::kBlankCheck: sockets = OnBlankCheck(console); break;
    default:
      // Not one of these: refused before anything is sent, never recorded as the unit's reply.
      outcome.status = HandlerStatus::kUnsupported;
      outcome.verdict = VerdictOf(outcome.status);
      outcome.detail = std::string(OperationName(operation)) + " is not run as a recorded operation";
      return outcome;
  }
  outcome.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start).count();
  if (sockets) {
    outcome.status = sockets->status;
    if (sockets->data.exchanged) outcome.sockets = SocketResults{operation, sockets->data.failureMask};
    outcome.countersRead = sockets->data.countersRead;
    outcome.countersUnknown =
        operation == Operation::kProgram && sockets->data.exchanged && !sockets->data.countersRead;
  }
  outcome.verdict = VerdictOf(outcome.status);
  outcome.detail = DetailOf(outcome.status);
  return outcome;
}

OperationOutcome RunAndRecord(Console& console, Operation operation, RecordSink* sink,
                              const RecordStation* station) {
  OperationOutcome outcome = RunOperation(console, operation);
  if (sink && outcome.status != HandlerStatus::kUnsupported) {
    sink->Write(OperationRecordOf(console, operation, outcome, station));
  }
  return outcome;
}

std::optional<uint16_t> AskBufferChecksum(Console& console) {
  const HandlerOutcome<uint16_t> sum = ReadBufferChecksum(console);
  if (!sum.Ok()) return std::nullopt;
  return sum.data;
}

}  // namespace ordevan
