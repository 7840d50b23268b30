#pragma once
// The socket-state panel and the one exchange that Verify, Erase, Blank Check and both
// checksums share: a bare socket command answered by RESULT.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"
#include "console/OperatorView.h"
#include "console/SocketMask.h"
#include "link/Codecs.h"
#include "link/Packet.h"

namespace ordevan {

class Console;

// What a socket operation found: the unit's failure mask when its RESULT came, and the texts
// the panel showed at the end.
struct SocketResult {
  bool exchanged = false;  // the command went to the unit (its RESULT came or not)
  std::optional<SocketMask> failureMask;
  SocketTexts texts;
  // Program: the unit answered GETCOUNT after the run, so the form's counters are the ones after.
  bool countersRead = false;
};

// "Socket #1" ... "Socket #8".
SocketTexts SocketLabels(const OperatorView& view = StandardView());
// The same text in all eight boxes.
SocketTexts AllSockets(std::string_view text);
// The texts of a failure mask: the failure word for each failed socket, else `success`.
SocketTexts MaskTexts(const OperatorView& view, SocketWord success, SocketMask failed);

struct SocketExchange {
  Operation operation;
  LogLine header;               // logged first
  SocketTexts openingTexts;     // shown while the unit works
  const CommandSpec& command;   // keyword, reply length and poll budget
  const char* progressCaption;  // an indicator for the exchange, or none
};

using ResultReply = std::array<uint8_t, result::kMaxLength>;

// Header, opening texts, the command and its wait. kOk with the whole RESULT reply, or why it
// did not come (kNoReply, kShortReply, kBadReply, kHungUp, kWriteFailed).
HandlerOutcome<ResultReply> RunSocketExchange(Console& console, const SocketExchange& exchange);

// A socket operation's end: the texts of the unit's mask byte (kOk or kSocketsFailed) or "Fail"
// everywhere, and its closing line.
HandlerOutcome<SocketResult> ShowSocketOutcome(Console& console, Operation operation,
                                               SocketWord success, HandlerStatus status,
                                               std::optional<uint8_t> failureMask);

}  // namespace ordevan
