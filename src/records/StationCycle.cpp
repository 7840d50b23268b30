/*
 * Turns a cycle's steps into one outcome and a mask of failed sockets, and fills the same record
 * with the console's present unit and image.
 */
#include "records/StationCycle.h"

#include "records/ConsoleRecords.h"

namespace ordevan {

void JudgeCycle(CycleRecord& record, bool ranEveryStep) {
  record.failed.reset();
  bool anyResults = false;
  bool failedStep = !ranEveryStep;
  SocketMask failed;
  for (const CycleStep& step : record.steps) {
    if (step.verdict == Verdict::kInterrupted) {
      // With record.failed already reset, the early return leaves an interrupted cycle naming no
      // failed socket.
      record.outcome = Verdict::kInterrupted;
      return;
    }
    if (step.sockets) {
      anyResults = true;
      failed = failed | step.sockets->Failed();
    }
    if (step.verdict != Verdict::kOk && step.verdict != Verdict::kSocketFailed) failedStep = true;
    // A socket failure that came without a mask cannot be pinned on a socket, so it fails the
    // whole cycle.
    if (step.verdict == Verdict::kSocketFailed && !step.sockets) failedStep = true;
  }
  if (failedStep || !anyResults) {
    record.outcome = Verdict::kFailed;
    return;
  }
  // No part was in an empty socket: its "fail" is no failed part.
  failed = failed.Without(record.empty);
  record.failed = failed;
  record.outcome = failed.Empty() ? Verdict::kOk : Verdict::kSocketFailed;
}

void DescribeUnit(Console& console, CycleRecord& record) {
  // ImageOf replaces the whole image, so the hash is held aside.
  const std::string sha256 = record.image.fileSha256;
  record.unit = SnapshotOf(console);
  record.image = ImageOf(console);
  record.image.fileSha256 = sha256;
}

}  // namespace ordevan
