/*
 * Sends blocks one at a time, each only after the unit has answered the previous one with its byte
 * sum. Every early end goes through one lambda that sends the stop block and records the reason,
 * while the count of acknowledged blocks is kept.
 */
#include "link/BlockStream.h"

#include <algorithm>
#include <span>

#include "link/Exchange.h"

namespace ordevan {

uint8_t BlockSum(const TransferBlock& block) {
  uint8_t sum = 0;
  for (uint8_t b : block) sum = uint8_t(sum + b);
  return sum;
}

bool SendStopBlock(CCommPort& port, TransferBlock& block, std::string_view stopText) {
  // A stop text longer than the block is cut to fit.
  std::copy_n(stopText.begin(), std::min(stopText.size(), block.size()), block.begin());
  return port.Write(block.data(), int(block.size())) == int(block.size());
}

StreamResult StreamBlocks(CCommPort& port, BlockSource& source, const BlockStreamPlan& plan) {
  StreamResult result;
  TransferBlock block;
  // A stop can come before the first Fill, and the stop block sends all 512 bytes, so they need
  // defined values.
  block.fill(0xFF);
  const auto stop = [&](StreamStatus status) {
    SendStopBlock(port, block, plan.stopText);
    result.status = status;
    return result;
  };
  while (source.More()) {
    if (plan.beforeBlock) plan.beforeBlock();
    if (plan.stopRequested && plan.stopRequested->load(std::memory_order_acquire)) {
      return stop(StreamStatus::kStopped);
    }
    if (!source.Fill(block)) return stop(StreamStatus::kSourceFailed);
    uint8_t ack = 0;
    const WireReply reply =
        WriteAndWait(port, block, std::span(&ack, 1), 1, plan.ackPolls, plan.boundedAck);
    switch (reply.status) {
      case WireStatus::kOk: break;
      case WireStatus::kWriteFailed: return stop(StreamStatus::kWriteFailed);
      case WireStatus::kHungUp: return stop(StreamStatus::kHungUp);
      case WireStatus::kNoReply:
      case WireStatus::kShortReply: return stop(StreamStatus::kNoAck);
    }
    // The sum wraps at 256, so a block of 512 bytes of 0xFF is acknowledged with 0.
    if (ack != BlockSum(block)) return stop(StreamStatus::kWrongSum);
    ++result.blocksAcknowledged;
    if (plan.afterBlock) plan.afterBlock();
  }
  return result;
}

}  // namespace ordevan
