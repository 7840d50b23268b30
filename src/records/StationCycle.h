#pragma once
// One cycle of a station, one insertion of eight parts: what ran, what each socket came to,
// and everything a line's traceability asks of it, as one record line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"
#include "records/CycleRecorder.h"

namespace ordevan {

class Console;

struct UnitCounters {
  uint32_t success = 0;
  uint32_t fail = 0;
  bool operator==(const UnitCounters&) const = default;
};

// One step of the cycle as it came out.
struct CycleStep {
  std::string name;  // "program", "verify", "buffer-checksum", ...
  Verdict verdict = Verdict::kFailed;
  std::optional<HandlerStatus> status;
  // The record's words for the sockets ("Success", "Done", "Fail") when the unit gave results.
  std::optional<SocketTexts> sockets;
  // A reading's eight values (socket-counts): information, never a socket's result.
  std::optional<SocketTexts> readings;
  std::optional<std::string> checksum;
  std::string detail;
  std::string recoveredBy;
  // Found again after the unit was lost: the writer settings sent to it again, and whether
  // another unit answered.
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;
  long long durationMs = 0;
};

struct CycleReport {
  RecordStation who;  // the cycle number included
  std::string time;   // when the cycle began
  // The unit and the image, as the console knows them.
  std::string host, port, firmware, device, vdd, vpp, optionBits;
  std::string dataFile, fileChecksum, fileSha256, dataStart, dataEnd;
  std::optional<SocketTexts> socketIds;  // read once when the station was set up
  std::optional<UnitCounters> countersBefore, countersAfter;
  std::vector<CycleStep> steps;
  // Why the cycle ended before its last step, when it did.
  std::string detail;
  long long durationMs = 0;

  // Judged from the steps by JudgeCycle.
  Verdict outcome = Verdict::kFailed;
  std::optional<std::array<bool, kSocketCount>> passed;
};

// The cycle's verdict from its steps: interrupted when the unit dropped out of a Program;
// failed when a step failed without socket results, or the cycle ended early; otherwise every
// socket passes when it passed every step that gave socket results (ok), else socket-failed.
void JudgeCycle(CycleReport& report, bool ranEveryStep);

// The unit, the image and the station as the console shows them now.
void DescribeUnit(Console& console, CycleReport& report);

// The record line (one JSON object, no line end).
std::string CycleRecordLine(const CycleReport& report);

}  // namespace ordevan
