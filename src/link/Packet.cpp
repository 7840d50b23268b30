/*
 * Lays out one command as the fixed 64-byte packet; BuildPacket takes the sum only once keyword
 * and payload are in place.
 */
#include "link/Packet.h"

#include <algorithm>

namespace ordevan {

uint16_t PacketSum(std::span<const uint8_t> bytes) {
  uint16_t sum = 0;
  for (uint8_t b : bytes) sum = uint16_t(sum + b);
  return sum;
}

Packet BuildPacket(const CommandSpec& command, std::span<const uint8_t> payload) {
  Packet p{};
  std::fill_n(p.begin(), kKeywordSize, uint8_t(' '));
  std::copy_n(command.keyword.begin(), std::min(command.keyword.size(), kKeywordSize), p.begin());
  const std::size_t room = kPacketSize - kPayloadOffset - (command.checksum ? 2 : 0);
  const std::size_t n = std::min(payload.size(), room);
  std::copy_n(payload.begin(), n, p.begin() + kPayloadOffset);
  if (command.checksum) {
    // The sum follows the payload directly: 8 payload bytes end at 18, so it fills bytes 18 and
    // 19.
    const std::size_t end = kPayloadOffset + n;
    PutBe16(&p[end], PacketSum(std::span(p).first(end)));
  }
  return p;
}

}  // namespace ordevan
