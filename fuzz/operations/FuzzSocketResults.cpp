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
  bool (*run)(Console&);
  const char* header;
  const CommandSpec* entry;  // its row of the keyword table
  std::string_view successText;  // empty: a checksum line
};

const Command kCommands[] = {
    {VerifySockets, " [  Verify  ] ", &cmd::kVerify, kSuccessText},
    {EraseSockets, " [  Chip Erase  ] ", &cmd::kErase, kDoneText},
    {BlankCheckSockets, " [  Blank Check  ] ", &cmd::kBlankCheck, kSuccessText},
    {ReadDeviceChecksum, " [ Device Checksum ] ", &cmd::kChecksum, {}},
    {ReadBufferChecksum, " [ Buffer Checksum ] ", &cmd::kBufChecksum, {}},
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
    Require(s.Form().socketTexts == AllSockets(kFailText));
    return 0;
  }
  if (command.successText.empty()) {
    Require(IsChecksumLine(lines[1]));
    Require(s.Form().socketTexts == SocketLabels());
  } else {
    Require(lines[1] == "   complete!!");
    for (const std::string& t : s.Form().socketTexts) {
      Require(t == command.successText || t == kFailText);
    }
  }
  return 0;
}
