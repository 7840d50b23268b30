#pragma once
// What the firmware upgrade and the FPGA download share: the file written whole before it is
// sent, the 512-byte block with its sum, the stop block and the progress figure.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/BlockStream.h"
#include "link/Codecs.h"
#include "link/Packet.h"

namespace ordevan {

class Console;
class CCommPort;

inline constexpr uint8_t kBlockFill = 0xFF;

// Writes `bytes` to `path` under a temporary name and renames it into place, so the file sent
// is always the whole image. On failure the operator gets a message box naming the file and
// the error, nothing is left under the temporary name and false comes back.
bool WriteImageFile(Console& console, const std::string& path, std::span<const uint8_t> bytes);

// floor((sent - 1) * 100 / (length - 1)), without overflow; 100 for a one-byte image.
int TransferPercent(uint64_t sent, uint64_t length);

// The request payload that announces an image of `length` bytes: offsets 0 and length - 1.
std::array<uint8_t, transfer_request::kPayloadLength> ImageRequestPayload(uint32_t length);

}  // namespace ordevan
