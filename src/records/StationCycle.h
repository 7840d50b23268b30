#pragma once
// One cycle of a station, one insertion of eight parts: what each socket came to, judged from
// the cycle's steps, and the unit and image the record names.
#include "records/Records.h"

namespace ordevan {

class Console;

// The cycle's verdict from its steps: interrupted when the unit dropped out of a Program;
// failed when a step failed without socket results, or the cycle ended early; otherwise every
// socket passes when it passed every step that gave socket results (ok), else socket-failed.
// The sockets of record.empty never fail it.
void JudgeCycle(CycleRecord& record, bool ranEveryStep);

// The unit and the image as the console shows them now (the image's SHA-256 is the station's
// own: kept as it is).
void DescribeUnit(Console& console, CycleRecord& record);

}  // namespace ordevan
