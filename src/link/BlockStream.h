#pragma once
// The 512-byte block transfer that follows DOWNLOAD, FWUPGRADE and FPGACODE: each block is
// acknowledged by its sum before the next goes out, and a transfer that cannot go on is ended
// with a stop block so the unit does not wait for blocks that will not come.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "link/CCommPort.h"
#include "link/Packet.h"
#include "link/WireReply.h"

namespace ordevan {

using TransferBlock = std::array<uint8_t, cmd::kBlockSize>;

// Sum of the 512 bytes modulo 256, the filling included: what the unit answers.
uint8_t BlockSum(const TransferBlock& block);

// Abandons a transfer: the stop text over the front of the block just sent, the rest as it was.
// False when the line did not take it.
bool SendStopBlock(CCommPort& port, TransferBlock& block, std::string_view stopText);

// Where the blocks come from: an image file read block by block.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  virtual bool More() const = 0;
  // The next block; false when the source cannot give it whole (a read error, a file cut short).
  virtual bool Fill(TransferBlock& block) = 0;
};

struct BlockStreamPlan {
  std::string_view stopText;
  // Take only the sum: the unit may send its next reply right behind the last one.
  bool boundedAck = false;
  int ackPolls = cmd::kBlockAckPolls;
  // Before each block (lets the window repaint) and after each acknowledged one (progress).
  std::function<void()> beforeBlock;
  std::function<void()> afterBlock;
  // Set from elsewhere to abandon the transfer before its next block.
  const std::atomic<bool>* stopRequested = nullptr;
};

struct StreamResult {
  StreamStatus status = StreamStatus::kDone;
  uint64_t blocksAcknowledged = 0;
};

StreamResult StreamBlocks(CCommPort& port, BlockSource& source, const BlockStreamPlan& plan);

}  // namespace ordevan
