#pragma once
// One request and its reply, as the keyword table describes the command: drain when the table
// says so, build the packet, write it whole, wait for the reply length within the poll budget,
// and report what came. Judging the reply's bytes is left to the command's own handler.
#include <cstdint>
#include <span>

#include "link/CCommPort.h"
#include "link/Packet.h"
#include "link/WireReply.h"

namespace ordevan {

struct ExchangeOptions {
  // Take only the reply's own bytes; whatever follows it stays queued for the next wait.
  bool bounded = false;
  // The first request of a series whose table row drains only before the first one.
  bool firstOfSeries = true;
  // The packet carries a secret: the copy built here is wiped once written.
  bool secret = false;
};

// The exchange of `command` with `payload`. The destination is cleared first, so a reply that
// does not come leaves zeros, never the bytes of an earlier one.
WireReply Exchange(CCommPort& port, const CommandSpec& command, std::span<const uint8_t> payload,
                   std::span<uint8_t> reply, const ExchangeOptions& options = {});

// The drain the table asks for before `command` (none, or one poll).
void DrainFor(CCommPort& port, const CommandSpec& command, bool firstOfSeries = true);

// Writes bytes that are no command packet (a transfer block) and waits for `count` reply bytes.
WireReply WriteAndWait(CCommPort& port, std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                       int count, int polls, bool bounded);

// A further wait on the same exchange (a stage message, a final byte).
WireReply WaitMore(CCommPort& port, std::span<uint8_t> reply, int count, int polls,
                   bool bounded);

}  // namespace ordevan
