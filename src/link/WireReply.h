#pragma once
// What the wire did with an exchange or a block transfer, before any judgement of the bytes.
#include <cstdint>

namespace ordevan {

// What the wire did with one exchange or block, before any judgement of the bytes.
enum class WireStatus : uint8_t {
  kOk,           // the whole reply length came
  kWriteFailed,  // the packet did not leave whole; nothing was waited for
  kNoReply,      // not a byte within the budget
  kShortReply,   // some bytes, fewer than the reply length
  kHungUp,       // the line hung up before the reply was whole
};

struct WireReply {
  WireStatus status = WireStatus::kNoReply;
  int got = 0;  // reply bytes taken into the destination
  bool Whole() const { return status == WireStatus::kOk; }
};

enum class StreamStatus : uint8_t {
  kDone,          // every block acknowledged by its sum
  kSourceFailed,  // the source could not give a block; the stop block went out
  kWrongSum,      // a block was answered with another sum; the stop block went out
  kNoAck,         // a block was not answered within its budget; the stop block went out
  kHungUp,        // the line hung up during the transfer
  kWriteFailed,   // a block did not leave whole
  kStopped,       // stopped on request; the stop block went out
};

}  // namespace ordevan
