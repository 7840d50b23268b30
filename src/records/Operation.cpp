#include "records/Operation.h"

#include <chrono>

#include "console/Console.h"
#include "operations/Operations.h"

namespace ordevan {
namespace {

// What records call each socket. These are the stored files' words, not the panel's: a
// record reads the same whatever the window shows.
SocketTexts RecordWords(Operation operation, std::optional<uint8_t> failureMask) {
  const std::string pass = operation == Operation::kErase ? "Done" : "Success";
  SocketTexts words;
  for (int n = 0; n < kSocketCount; ++n) {
    // Bit n set means index n failed: mask 0x05 gives "Fail" at 0 and 2. Without a mask each
    // socket reads "Fail", as no pass is known.
    const bool failed = !failureMask || ((*failureMask >> n) & 1);
    words[std::size_t(n)] = failed ? "Fail" : pass;
  }
  return words;
}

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
    default: outcome.status = HandlerStatus::kBadReply; break;
  }
  outcome.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start).count();
  if (sockets) {
    outcome.status = sockets->status;
    outcome.failureMask = sockets->data.failureMask;
    if (sockets->data.exchanged) outcome.sockets = RecordWords(operation, outcome.failureMask);
    outcome.countersRead = sockets->data.countersRead;
  }
  outcome.verdict = VerdictOf(outcome.status);
  outcome.detail = DetailOf(outcome.status);
  return outcome;
}

std::optional<uint16_t> AskBufferChecksum(Console& console) {
  const HandlerOutcome<uint16_t> sum = ReadBufferChecksum(console);
  if (!sum.Ok()) return std::nullopt;
  return sum.data;
}

}  // namespace ordevan
