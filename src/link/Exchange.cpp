/*
 * Carries a command to the unit and its reply back: stale bytes are drained if the command's rule
 * asks for it, the packet is built and written in full, an optional pause runs on the port's
 * clock, and the reply is polled from the ring and judged. Failures come back as a status in the
 * WireReply, and a failed write skips the wait and leaves the reply zeroed.
 */
#include "link/Exchange.h"

#include <algorithm>

namespace ordevan {
namespace {

void WipePacket(Packet& packet) {
  // Volatile, since the compiler may drop plain stores to a packet that is not read again.
  volatile uint8_t* p = packet.data();
  for (std::size_t i = 0; i < packet.size(); ++i) p[i] = 0;
}

WireReply Judge(CCommPort& port, int got, int count) {
  WireReply r;
  r.got = got;
  // Tested before the hang-up, so a reply that arrived complete still counts when the line dropped
  // behind it.
  if (got >= count) {
    r.status = WireStatus::kOk;
  } else if (port.HungUp()) {
    r.status = WireStatus::kHungUp;
  } else {
    r.status = got == 0 ? WireStatus::kNoReply : WireStatus::kShortReply;
  }
  return r;
}

WireReply WriteFailed(std::span<uint8_t> reply) {
  std::fill(reply.begin(), reply.end(), uint8_t(0));
  WireReply r;
  r.status = WireStatus::kWriteFailed;
  return r;
}

// A line that no longer takes bytes will not answer them: waiting out the budget would only
// keep the operator from hearing that the unit is gone.
bool WriteWhole(CCommPort& port, std::span<const uint8_t> bytes) {
  return port.Write(bytes.data(), int(bytes.size())) == int(bytes.size());
}

}  // namespace

void DrainFor(CCommPort& port, const CommandSpec& command, bool firstOfSeries) {
  const bool drain = command.drain == DrainRule::kEvery ||
                     (command.drain == DrainRule::kBeforeFirstOnly && firstOfSeries);
  if (drain) Drain(port, command.drainCount);
}

WireReply WaitMore(CCommPort& port, std::span<uint8_t> reply, int count, int polls,
                   bool bounded) {
  std::fill(reply.begin(), reply.end(), uint8_t(0));
  const int capacity = int(reply.size());
  const int got = bounded ? WaitReplyBounded(port, reply.data(), capacity, count, polls)
                          : WaitReply(port, reply.data(), capacity, count, polls);
  // A buffer smaller than the reply is judged by its own size: with count 16 and capacity 10, 10
  // bytes give kOk.
  return Judge(port, got, std::min(count, capacity));
}

WireReply WriteAndWait(CCommPort& port, std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                       int count, int polls, bool bounded) {
  if (!WriteWhole(port, bytes)) return WriteFailed(reply);
  return WaitMore(port, reply, count, polls, bounded);
}

WireReply Exchange(CCommPort& port, const CommandSpec& command, std::span<const uint8_t> payload,
                   std::span<uint8_t> reply, const ExchangeOptions& options) {
  // Must come before the write, because draining afterwards could discard the start of the reply.
  DrainFor(port, command, options.firstOfSeries);
  Packet packet = BuildPacket(command, payload);
  const bool written = WriteWhole(port, packet);
  // A secret leaves memory as soon as it has left for the unit.
  if (options.secret) WipePacket(packet);
  if (!written) return WriteFailed(reply);
  if (command.pauseMs > 0) port.GetClock().SleepMs(command.pauseMs);
  return WaitMore(port, reply, command.replyLength, command.polls, options.bounded);
}

}  // namespace ordevan
