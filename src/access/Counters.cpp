#include "access/Counters.h"

#include "console/Console.h"
#include "link/Packet.h"

namespace ordevan {

bool ReadCounters(Console& console) {
  CCommPort& port = console.Port();
  FormState& form = console.Form();

  Drain(port);
  const Packet packet = BuildPacket(cmd::kGetCount);
  port.Write(packet.data(), int(packet.size()));
  uint8_t reply[64] = {};
  const int got = WaitReply(port, reply, int(sizeof reply), cmd::kGetCount.replyLength,
                            cmd::kGetCount.polls);
  if (reply[getcount::kStatus] != 'Z') return false;
  // A reply cut short would mix fresh count bytes with stale ones.
  if (got < int(getcount::kReplyLength)) return false;

  form.successCounter = GetBe32(reply + getcount::kSuccessCounter);
  form.failCounter = GetBe32(reply + getcount::kFailCounter);
  form.successCountText = FormatText("%06u", form.successCounter);
  form.failCountText = FormatText("%06u", form.failCounter);
  return true;
}

}  // namespace ordevan
