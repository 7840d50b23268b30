// Verify, Erase, Blank Check and the two checksums: one socket command each.
#include "console/Console.h"
#include "link/Codecs.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"

namespace ordevan {
namespace {

// Verify, Erase and Blank Check: the mask says which sockets failed.
HandlerOutcome<SocketResult> RunMaskExchange(Console& console, Operation operation,
                                             LogLine header, SocketTexts opening,
                                             const CommandSpec& command, SocketWord success,
                                             const char* progressCaption) {
  const SocketExchange exchange{operation, header, std::move(opening), command, progressCaption};
  const HandlerOutcome<ResultReply> reply = RunSocketExchange(console, exchange);
  std::optional<uint8_t> mask;
  if (reply.Ok()) mask = DecodeResultMask(reply.data);
  return ShowSocketOutcome(console, operation, success, reply.status, mask);
}

HandlerOutcome<uint16_t> RunChecksumExchange(Console& console, Operation operation,
                                             LogLine header, const CommandSpec& command) {
  if (!console.Unit().connected) return {HandlerStatus::kNotConnected};
  const SocketExchange exchange{operation, header, SocketLabels(console.View()), command,
                                nullptr};
  const HandlerOutcome<ResultReply> reply = RunSocketExchange(console, exchange);
  const std::optional<uint16_t> sum =
      reply.Ok() ? DecodeResultChecksum(reply.data) : std::nullopt;
  if (!sum) {
    const HandlerStatus status = reply.Ok() ? HandlerStatus::kBadReply : reply.status;
    console.View().ShowClosing(console, operation, status);
    return {status};
  }
  console.AppendLog(console.View().ChecksumLine(*sum));
  return {HandlerStatus::kOk, *sum};
}

HandlerStatus NotConnectedOrBusy(Console& console) {
  const UnitState& state = console.Unit();
  if (!state.connected) return HandlerStatus::kNotConnected;
  if (!state.idle) return HandlerStatus::kBusy;
  return HandlerStatus::kOk;
}

// Marks the console busy for the length of one command, on every way out of it.
class BusyScope {
 public:
  explicit BusyScope(Console& console) : state_(console.Unit()) { state_.idle = 0; }
  ~BusyScope() { state_.idle = 1; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  UnitState& state_;
};

}  // namespace

// Tests neither the connection nor the idle flag; OnVerify does both before calling. The same
// holds for EraseSockets and BlankCheckSockets.
HandlerOutcome<SocketResult> VerifySockets(Console& console) {
  return RunMaskExchange(console, Operation::kVerify, LogLine::kVerifyHeader,
                         SocketLabels(console.View()), cmd::kVerify, SocketWord::kSuccess,
                         "Verify..");
}

HandlerOutcome<SocketResult> EraseSockets(Console& console) {
  // Sockets without a failure bit read kDone here, not kSuccess, and the null caption means no
  // progress display is opened.
  return RunMaskExchange(console, Operation::kErase, LogLine::kEraseHeader,
                         SocketLabels(console.View()), cmd::kErase, SocketWord::kDone, nullptr);
}

HandlerOutcome<SocketResult> BlankCheckSockets(Console& console) {
  // All sockets open with the same text instead of their own labels; the mask's texts replace it
  // once RESULT has come.
  return RunMaskExchange(console, Operation::kBlankCheck, LogLine::kBlankCheckHeader,
                         AllSockets(console.View().Text(SocketWord::kBlankCheck)),
                         cmd::kBlankCheck, SocketWord::kSuccess, nullptr);
}

HandlerOutcome<uint16_t> ReadDeviceChecksum(Console& console) {
  return RunChecksumExchange(console, Operation::kDeviceChecksum, LogLine::kDeviceChecksumHeader,
                             cmd::kChecksum);
}

HandlerOutcome<uint16_t> ReadBufferChecksum(Console& console) {
  return RunChecksumExchange(console, Operation::kBufferChecksum, LogLine::kBufferChecksumHeader,
                             cmd::kBufChecksum);
}

HandlerOutcome<SocketResult> OnVerify(Console& console) {
  if (const HandlerStatus refused = NotConnectedOrBusy(console); refused != HandlerStatus::kOk) {
    return {refused};
  }
  // Taken only after the refusal test, so a refused call leaves the running command's flag alone.
  // It needs a name: an unnamed temporary would end at once and mark the console idle before the
  // exchange.
  const BusyScope busy(console);
  return VerifySockets(console);
}

// Erase leaves the idle flag alone.
HandlerOutcome<SocketResult> OnErase(Console& console) {
  if (const HandlerStatus refused = NotConnectedOrBusy(console); refused != HandlerStatus::kOk) {
    return {refused};
  }
  return EraseSockets(console);
}

HandlerOutcome<SocketResult> OnBlankCheck(Console& console) {
  if (const HandlerStatus refused = NotConnectedOrBusy(console); refused != HandlerStatus::kOk) {
    return {refused};
  }
  const BusyScope busy(console);
  return BlankCheckSockets(console);
}

HandlerOutcome<uint16_t> OnDeviceChecksum(Console& console) {
  if (const HandlerStatus refused = NotConnectedOrBusy(console); refused != HandlerStatus::kOk) {
    return {refused};
  }
  const BusyScope busy(console);
  return ReadDeviceChecksum(console);
}

// The exchange itself ends at once when disconnected; the idle flag stays as it is.
HandlerOutcome<uint16_t> OnBufferChecksum(Console& console) {
  if (!console.Unit().idle) return {HandlerStatus::kBusy};
  return ReadBufferChecksum(console);
}

}  // namespace ordevan
