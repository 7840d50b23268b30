// PROGRAM's acceptance byte, its stage messages, RESULT and the GETCOUNT that follows, as the
// unit may send them, through the Program command: the run ends with exactly one verdict, in
// its budget, and the panel and counters show only what a whole reply said.
#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/Packet.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

namespace {

const std::set<std::string> kStageLines = {"   - Program..",     "   - Writing..",
                                           "   - Verification", "   - Erase..",
                                           "   - Blank Check..", "   - Protection.."};
constexpr int kMessages = 7;
constexpr int kStagePolls = 1000;
constexpr int kCountersPauseMs = 500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzing::ScriptedConsole s(std::span(data, size));
  FormTexts& form = s.Form();
  UnitState& state = s.Unit();
  form.successCountText = "000000";
  form.failCountText = "000000";
  OnProgram(s.Con());

  // Drains, acceptance, seven messages, the pause, the counters: never longer.
  Require(s.Clock().ElapsedMs() <= 10 * (2 + cmd::kProgram.polls + kMessages * kStagePolls +
                                         cmd::kGetCount.polls) +
                                       kCountersPauseMs);
  Require(state.idle == 1);
  Require(!s.Ui().ProgressActive());

  const std::vector<std::string> lines = s.LogLines();
  Require(lines.size() >= 3);
  Require(lines.front() == " [  PROGRAM  ] ");
  Require(lines.back().empty());
  std::size_t at = 1;
  while (at < lines.size() && kStageLines.count(lines[at])) ++at;
  const std::size_t stages = at - 1;
  Require(at < lines.size());
  const std::string& verdict = lines[at];
  if (verdict == "   complete!!") {
    // RESULT was one of the seven messages.
    Require(stages < std::size_t(kMessages));
    Require(at + 2 == lines.size());
    for (const std::string& t : form.socketTexts) Require(t == "Success" || t == "Fail");
  } else {
    Require(verdict == "Fail!!" || verdict == "   Fail!!");
    // A refused start logs no stage at all.
    if (verdict == "Fail!!") Require(stages == 0);
    Require(stages <= std::size_t(kMessages));
    Require(form.socketTexts == AllSockets("Fail"));
  }
  Require(form.successCountText == FormatText("%06u", state.successCounter));
  Require(form.failCountText == FormatText("%06u", state.failCounter));
  return 0;
}
