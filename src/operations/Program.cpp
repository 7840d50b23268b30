// Program: the unit runs its stages by itself and announces each one; the console follows
// the messages, shows RESULT's mask and then reads the counters.
#include <cstring>

#include "access/Counters.h"
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "link/Codecs.h"
#include "link/Exchange.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"

namespace ordevan {
namespace {

inline constexpr int kStageMessageSize = 10;
inline constexpr int kStagePolls = 1000;
// The six stage keywords and RESULT.
inline constexpr int kMaxMessages = 7;
inline constexpr int kCountersPauseMs = 500;

struct Stage {
  std::string_view keyword;  // only these letters are compared
  std::optional<LogLine> line;  // none: RESULT
};

// Compared in this order; the first that matches wins.
const Stage kStages[] = {
    {"PROGRAM", LogLine::kStageProgram},   {"WRITE", LogLine::kStageWrite},
    {"VERIFY", LogLine::kStageVerify},     {"ERASE", LogLine::kStageErase},
    {"CHECK", LogLine::kStageBlankCheck},  {"PROTECTION", LogLine::kStageProtection},
    {result::kKeyword, std::nullopt},
};

const Stage* MatchStage(const uint8_t* message) {
  for (const Stage& s : kStages) {
    if (std::memcmp(message, s.keyword.data(), s.keyword.size()) == 0) return &s;
  }
  return nullptr;
}

HandlerOutcome<SocketResult> Finish(Console& console, HandlerStatus status,
                                    std::optional<uint8_t> mask = std::nullopt) {
  return ShowSocketOutcome(console, Operation::kProgram, SocketWord::kSuccess, status, mask);
}

}  // namespace

HandlerOutcome<SocketResult> ProgramSockets(Console& console) {
  CCommPort& port = console.Port();
  console.Log(LogLine::kProgramHeader);
  console.ShowSockets(SocketLabels(console.View()));
  ProgressScope progress(console.Ui(), Operation::kProgram, "Program    ");

  // Only the one byte: the first stage message may follow right behind it.
  uint8_t accept = 0;
  const WireReply z =
      Exchange(port, cmd::kProgram, {}, std::span(&accept, 1), {.bounded = true});
  if (!z.Whole() || accept != 'Z') {
    // Any other byte, or none, is a refusal; a line that is gone says so in the outcome.
    const bool lineGone = z.status == WireStatus::kWriteFailed || z.status == WireStatus::kHungUp;
    HandlerOutcome<SocketResult> refused = Finish(console, HandlerStatus::kRefused);
    if (lineGone) refused.status = StatusOf(z.status);
    return refused;
  }

  uint8_t message[kStageMessageSize];
  for (int n = 0; n < kMaxMessages; ++n) {
    // A message that does not come whole means the unit has stopped talking; going on with
    // what the buffer held before would log a stage that never ran.
    const WireReply got = WaitMore(port, message, kStageMessageSize, kStagePolls, true);
    if (!got.Whole()) return Finish(console, StatusOf(got.status));
    const Stage* stage = MatchStage(message);
    if (!stage) return Finish(console, HandlerStatus::kBadReply);
    if (!stage->line) return Finish(console, HandlerStatus::kOk, DecodeResultMask(message));
    console.Log(*stage->line);
  }
  // Every message used up without RESULT: no mask to show is a failed run, not a result.
  return Finish(console, HandlerStatus::kShortReply);
}

HandlerOutcome<SocketResult> OnProgram(Console& console) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  if (!state.connected) return {HandlerStatus::kNotConnected};
  if (!state.idle) return {HandlerStatus::kBusy};
  // The maintenance keyword typed as the start address reaches the firmware upgrade: the
  // operator's typing is taken first, so the word is tested as the box holds it.
  console.TakeFormValues();
  if (form.dataInfo.startAddress == kUpgradeKeyword) {
    const HandlerOutcome<> upgrade = UpgradeFirmware(console);
    return {upgrade.Ok() ? HandlerStatus::kFirmwareUpgraded : upgrade.status};
  }
  state.idle = 0;
  HandlerOutcome<SocketResult> outcome = ProgramSockets(console);
  console.GetClock().SleepMs(kCountersPauseMs);
  outcome.data.countersRead = ReadCounters(console).Ok();
  console.Log(LogLine::kEmpty);
  state.idle = 1;
  return outcome;
}

}  // namespace ordevan
