// SOCKET ID and SOCKET CNT: one 64-byte reply, one 8-byte field per socket, into the eight
// boxes of the socket-state panel.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "console/Console.h"
#include "firmware/Firmware.h"
#include "link/CCommPort.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

using FieldText = std::function<std::string(const uint8_t* field, std::size_t received)>;

// A field no reply byte reached holds zeros, which both readings show as nothing or 0. The panel
// shows what came; the outcome says whether all of it came.
HandlerOutcome<SocketTexts> ReadSocketFields(Console& console, const CommandSpec& command,
                                             const FieldText& text) {
  UnitState& state = console.Unit();
  if (!state.connected) return {HandlerStatus::kNotConnected};
  if (!state.idle) return {HandlerStatus::kBusy};
  uint8_t reply[socket_reply::kLength];
  const WireReply wire = Exchange(console.Port(), command, {}, reply);
  const int got = wire.got;

  SocketTexts texts;
  for (int n = 0; n < kSocketCount; ++n) {
    const std::size_t at = std::size_t(n) * socket_reply::kFieldSize;
    const std::size_t received = got > int(at) ? std::size_t(got) - at : 0;
    texts[std::size_t(n)] =
        text(reply + at, std::min<std::size_t>(received, socket_reply::kFieldSize));
  }
  console.ShowSockets(texts);
  return {StatusOf(wire.status), texts};
}

}  // namespace

HandlerOutcome<SocketTexts> ReadSocketIds(Console& console) {
  return ReadSocketFields(console, cmd::kSocketId, [](const uint8_t* field, std::size_t) {
    const char* chars = reinterpret_cast<const char*>(field);
    return std::string(chars, strnlen(chars, socket_reply::kFieldSize));
  });
}

HandlerOutcome<SocketTexts> ReadSocketCounts(Console& console) {
  return ReadSocketFields(console, cmd::kSocketCnt, [](const uint8_t* field, std::size_t received) {
    // Half a count would read as some other number.
    if (received < socket_reply::kCountSize) return std::string("0");
    const uint32_t count = GetBe32(field);
    return std::to_string(count > socket_reply::kMaxShownCount ? 0 : count);
  });
}

}  // namespace ordevan
