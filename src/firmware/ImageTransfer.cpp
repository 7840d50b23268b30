#include "firmware/ImageTransfer.h"

#include "console/Console.h"
#include "firmware/Firmware.h"
#include "console/Progress.h"
#include "link/CCommPort.h"
#include "platform/ReplacementFile.h"

namespace ordevan {

bool WriteImageFile(Console& console, const std::string& path, std::span<const uint8_t> bytes) {
  int error = 0;
  std::string reason;
  if (platform::ReplaceFileContents(path, bytes, platform::Durability::kRenameOnly, error,
                                    reason)) {
    return true;
  }
  console.MessageBox("The file " + path + " could not be written.\n" + reason,
                     MessageKind::Warning);
  return false;
}

int TransferPercent(uint64_t sent, uint64_t length) {
  if (length <= 1) return 100;
  // With length 1024, the first 512 bytes give 511 * 100 / 1023 = 49.
  return Percent(sent == 0 ? 0 : sent - 1, length - 1);
}

std::array<uint8_t, transfer_request::kPayloadLength> ImageRequestPayload(uint32_t length) {
  return EncodeTransferRequest({0, length - 1});
}

}  // namespace ordevan
