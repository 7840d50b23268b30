// The SOCKET ID and SOCKET CNT replies as the unit may send them (the first byte picks which):
// every box shows at most its 8-byte field, a count is a decimal number no larger than the
// largest shown, and the reading ends in its budget.
#include <cstdint>
#include <span>
#include <string>

#include "firmware/Firmware.h"
#include "link/Packet.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool counts = data[0] & 1;
  fuzzing::ScriptedConsole s(std::span(data + 1, size - 1));
  s.Form().socketTexts.fill("before");
  if (counts) {
    ReadSocketCounts(s.Con());
  } else {
    ReadSocketIds(s.Con());
  }
  Require(s.Clock().ElapsedMs() <= 10 * cmd::kSocketId.polls);
  for (const std::string& text : s.Form().socketTexts) {
    if (!counts) {
      Require(text.size() <= socket_reply::kFieldSize);
      Require(text.find('\0') == std::string::npos);
      continue;
    }
    Require(!text.empty() && text.size() <= 6);
    Require(text.find_first_not_of("0123456789") == std::string::npos);
    Require(text == "0" || text[0] != '0');
    Require(std::stoul(text) <= socket_reply::kMaxShownCount);
  }
  return 0;
}
