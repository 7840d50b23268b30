// The RESULT replies of Verify, Erase, Blank Check and the two checksums, as the unit may send
// them: the first byte picks the command, the rest is the unit's script. Each ends with its
// one verdict line in its budget; "Fail" everywhere unless a whole RESULT came.
#include <cstdint>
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

struct Command {
  bool (*run)(Console&);  // true when the unit's RESULT came
  const char* header;
  const CommandSpec* entry;  // its row of the keyword table
  std::string_view successText;  // empty: a checksum line
};

bool ResultCame(HandlerStatus status) {
  return status == HandlerStatus::kOk || status == HandlerStatus::kSocketsFailed;
}

const Command kCommands[] = {
    {[](Console& c) { return ResultCame(VerifySockets(c).status); }, " [  Verify  ] ",
     &cmd::kVerify, "Success"},
    {[](Console& c) { return ResultCame(EraseSockets(c).status); }, " [  Chip Erase  ] ",
     &cmd::kErase, "Done"},
    {[](Console& c) { return ResultCame(BlankCheckSockets(c).status); }, " [  Blank Check  ] ",
     &cmd::kBlankCheck, "Success"},
    {[](Console& c) { return ReadDeviceChecksum(c).Ok(); }, " [ Device Checksum ] ",
     &cmd::kChecksum, {}},
    {[](Console& c) { return ReadBufferChecksum(c).Ok(); }, " [ Buffer Checksum ] ",
     &cmd::kBufChecksum, {}},
};

bool IsChecksumLine(const std::string& line) {
  if (line.size() != 8 || line.compare(0, 4, "  : ") != 0) return false;
  for (std::size_t i = 4; i < 8; ++i) {
    const char c = line[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Command& command = kCommands[data[0] % std::size(kCommands)];
  fuzzing::ScriptedConsole s(std::span(data + 1, size - 1));
  const bool ok = command.run(s.Con());

  Require(s.Clock().ElapsedMs() <= 10 * (1 + command.entry->polls));
  Require(!s.Ui().ProgressActive());
  const std::vector<std::string> lines = s.LogLines();
  Require(lines.size() == 3 && lines[0] == command.header && lines[2].empty());
  if (!ok) {
    Require(lines[1] == "   Fail!!");
    Require(s.Form().socketTexts == AllSockets("Fail"));
    return 0;
  }
  if (command.successText.empty()) {
    Require(IsChecksumLine(lines[1]));
    Require(s.Form().socketTexts == SocketLabels());
  } else {
    Require(lines[1] == "   complete!!");
    for (const std::string& t : s.Form().socketTexts) {
      Require(t == command.successText || t == "Fail");
    }
  }
  return 0;
}
