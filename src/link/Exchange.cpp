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

WireReply Wait(CCommPort& port, std::span<uint8_t> reply, int count, int polls, bool bounded) {
  std::fill(reply.begin(), reply.end(), uint8_t(0));
  const int capacity = int(reply.size());
  const int got = bounded ? WaitReplyBounded(port, reply.data(), capacity, count, polls)
                          : WaitReply(port, reply.data(), capacity, count, polls);
  return Judge(port, got, std::min(count, capacity));
}

// Tells the port's exchange observer, if any, what went out and what came back.
void Tell(CCommPort& port, std::string_view keyword, std::span<const uint8_t> sent, bool withheld,
          std::span<const uint8_t> reply, int count, const WireReply& r, Clock::TimePoint began) {
  ExchangeObserver* observer = port.GetExchangeObserver();
  if (!observer) return;
  ExchangeEvent e;
  e.keyword = keyword;
  e.sent = withheld ? std::span<const uint8_t>() : sent;
  e.sentWithheld = withheld;
  e.reply = reply.first(std::size_t(std::clamp(r.got, 0, int(reply.size()))));
  e.expected = count;
  e.written = r.status != WireStatus::kWriteFailed;
  e.hungUp = r.status == WireStatus::kHungUp;
  e.elapsed = port.GetClock().Now() - began;
  observer->OnExchange(e);
}

}  // namespace

void DrainFor(CCommPort& port, const CommandSpec& command, bool firstOfSeries) {
  const bool drain = command.drain == DrainRule::kEvery ||
                     (command.drain == DrainRule::kBeforeFirstOnly && firstOfSeries);
  if (drain) Drain(port, command.drainCount);
}

WireReply WaitMore(CCommPort& port, std::span<uint8_t> reply, int count, int polls,
                   bool bounded) {
  const Clock::TimePoint began = port.GetClock().Now();
  const WireReply r = Wait(port, reply, count, polls, bounded);
  Tell(port, {}, {}, false, reply, count, r, began);
  return r;
}

WireReply WriteAndWait(CCommPort& port, std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                       int count, int polls, bool bounded) {
  const Clock::TimePoint began = port.GetClock().Now();
  const WireReply r =
      WriteWhole(port, bytes) ? Wait(port, reply, count, polls, bounded) : WriteFailed(reply);
  Tell(port, {}, bytes, false, reply, count, r, began);
  return r;
}

WireReply Exchange(CCommPort& port, const CommandSpec& command, std::span<const uint8_t> payload,
                   std::span<uint8_t> reply, const ExchangeOptions& options) {
  DrainFor(port, command, options.firstOfSeries);
  Packet packet = BuildPacket(command, payload);
  const Clock::TimePoint began = port.GetClock().Now();
  const bool written = WriteWhole(port, packet);
  // A secret leaves memory as soon as it has left for the unit, and is never shown.
  if (options.secret) WipePacket(packet);
  WireReply r;
  if (!written) {
    r = WriteFailed(reply);
  } else {
    if (command.pauseMs > 0) port.GetClock().SleepMs(command.pauseMs);
    r = Wait(port, reply, command.replyLength, command.polls, options.bounded);
  }
  Tell(port, command.keyword, packet, options.secret, reply, command.replyLength, r, began);
  return r;
}

}  // namespace ordevan
