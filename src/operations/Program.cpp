// Program: the unit runs its stages by itself and announces each one; the console follows
// the messages, shows RESULT's mask and then reads the counters.
#include <cstring>

#include "access/Counters.h"
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"

namespace ordevan {
namespace {

inline constexpr std::string_view kUpgradeKeyword = "WOLMK";
inline constexpr int kStageMessageSize = 10;
inline constexpr int kStagePolls = 1000;
// The six stage keywords and RESULT.
inline constexpr int kMaxMessages = 7;
inline constexpr int kCountersPauseMs = 500;

struct Stage {
  std::string_view keyword;  // only these letters are compared
  std::string_view logLine;  // empty: RESULT
};

// Compared in this order; the first that matches wins.
inline constexpr Stage kStages[] = {
    {"PROGRAM", "   - Program.."},     {"WRITE", "   - Writing.."},
    {"VERIFY", "   - Verification"},   {"ERASE", "   - Erase.."},
    {"CHECK", "   - Blank Check.."},   {"PROTECTION", "   - Protection.."},
    {result::kKeyword, {}},
};

const Stage* MatchStage(const uint8_t* message) {
  for (const Stage& s : kStages) {
    if (std::memcmp(message, s.keyword.data(), s.keyword.size()) == 0) return &s;
  }
  return nullptr;
}

void FailRun(Console& console, std::string_view line) {
  ShowAllSockets(console, AllSockets(kFailText));
  console.AppendLog(line);
}

}  // namespace

bool ProgramSockets(Console& console) {
  CCommPort& port = console.Port();
  console.AppendLog(" [  PROGRAM  ] ");
  ShowAllSockets(console, SocketLabels());
  CProgressIndicator progress(console, "Program    ");
  Drain(port);
  const Packet packet = BuildPacket(cmd::kProgram);
  port.Write(packet.data(), int(packet.size()));

  // Only the one byte: the first stage message may follow right behind it.
  uint8_t accept = 0;
  if (WaitReplyBounded(port, &accept, 1, cmd::kProgram.replyLength, cmd::kProgram.polls) != 1 ||
      accept != 'Z') {
    FailRun(console, "Fail!!\r\n");
    return false;
  }

  uint8_t message[kStageMessageSize];
  for (int n = 0; n < kMaxMessages; ++n) {
    // A message that does not come whole means the unit has stopped talking; going on with
    // what the buffer held before would log a stage that never ran.
    if (WaitReplyBounded(port, message, kStageMessageSize, kStageMessageSize, kStagePolls) <
        kStageMessageSize) {
      FailRun(console, "   Fail!!\r\n");
      return false;
    }
    const Stage* stage = MatchStage(message);
    if (!stage) {
      FailRun(console, "   Fail!!");
      return false;
    }
    if (stage->logLine.empty()) {
      ShowSocketResults(console, kSuccessText, kFailText, message[result::kFailureMask]);
      console.AppendLog("   complete!!");
      return true;
    }
    console.AppendLog(stage->logLine);
  }
  // Every message used up without RESULT: no mask to show is a failed run, not a result.
  FailRun(console, "   Fail!!\r\n");
  return false;
}

void OnProgram(Console& console) {
  FormState& form = console.Form();
  if (!form.connected || !form.idle) return;
  // The box as the operator typed it: the stored text lags behind it in the window.
  console.TakeFormValues();
  // The maintenance keyword typed as the start address reaches the firmware upgrade.
  if (form.dataInfo.startAddress == kUpgradeKeyword) {
    UpgradeFirmware(console);
    return;
  }
  form.idle = 0;
  ProgramSockets(console);
  console.GetClock().SleepMs(kCountersPauseMs);
  ReadCounters(console);
  console.AppendLog("");
  form.idle = 1;
}

}  // namespace ordevan
