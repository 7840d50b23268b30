#pragma once
// The byte layouts of the payloads the console sends and the replies it reads, as typed values:
// one encode and one decode per layout. The handlers decide which values go out; only these
// functions know where the bytes stand. GETINFO, SETINFO and the 16-bit sums are big-endian;
// the addresses of the transfer and page requests little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/Packet.h"

namespace ordevan {

// The program options by their bit in the unit's option byte (GETINFO and SETINFO); the
// form's option arrays and the selection rules index the same way.
namespace option_bit {
inline constexpr std::size_t kAutoChipErase = 0;       // check box 1013
inline constexpr std::size_t kAutoVerification = 1;    // 1001
inline constexpr std::size_t kAutoBlankChecking = 2;   // 1002
inline constexpr std::size_t kAutoReadProtection = 3;  // 1003
inline constexpr std::size_t kAutoJtagProtection = 4;  // 1004
inline constexpr std::size_t kAutoHardLock = 5;        // 1005 (hidden)
inline constexpr std::size_t kSmartOption = 6;         // 1006
inline constexpr std::size_t kCount = 7;
}  // namespace option_bit

// GETINFO reply layout.
namespace getinfo {
inline constexpr std::string_view kIdentifier = "ORDEVAN-Q";
inline constexpr std::size_t kReplyLength = 64;
inline constexpr std::size_t kKeyLock = 9;
inline constexpr std::size_t kFirmwareVersion = 10;
inline constexpr std::size_t kDataStart = 12;
inline constexpr std::size_t kDataEnd = 16;
inline constexpr std::size_t kDataChecksum = 22;  // the upper half at 20 is ignored
inline constexpr std::size_t kDeviceType = 24;
inline constexpr std::size_t kVdd = 25;
inline constexpr std::size_t kVpp = 26;
inline constexpr std::size_t kCappedVpp = 27;
inline constexpr std::size_t kOptionBits = 28;
inline constexpr std::size_t kMemoryEnd = 29;
inline constexpr std::size_t kSuccessCounter = 33;
inline constexpr std::size_t kFailCounter = 37;
inline constexpr std::size_t kSecondAddress = 41;
inline constexpr std::size_t kManufacturerCode = 45;
inline constexpr std::size_t kFpgaPresent = 47;
inline constexpr std::size_t kPartName = 48;
inline constexpr std::size_t kPartNameLength = 16;
}  // namespace getinfo

// The console's copy of the writer settings and firmware GETINFO reports; sent back unchanged
// by SETINFO for the groups not being changed, so every value is kept exactly as received.
struct UnitInfo {
  uint16_t firmwareVersion = 0;
  uint32_t dataStart = 0;
  uint32_t dataEnd = 0;
  uint16_t dataChecksum = 0;
  uint8_t deviceType = 0;
  int8_t vdd = 0;
  int8_t vpp = 0;
  int8_t cappedVpp = 0;
  uint8_t optionBits = 0;
  uint32_t memoryEnd = 0;
  uint32_t secondAddress = 0;
  uint16_t manufacturerCode = 0;
  uint8_t fpgaPresent = 0;
  std::string partName;  // at most 16 bytes, up to the first zero byte

  bool operator==(const UnitInfo&) const = default;
};

// The whole GETINFO reply: the unit's settings and the two facts that have other sources too.
struct GetInfoReply {
  uint8_t keyLock = 0;  // 0 unlocked, 1 locked
  UnitInfo unit;
  uint32_t successCounter = 0;
  uint32_t failCounter = 0;

  bool operator==(const GetInfoReply&) const = default;
};

// Empty when fewer than 64 bytes came or they do not start with the unit's identifier.
std::optional<GetInfoReply> DecodeGetInfo(std::span<const uint8_t> reply);
// The reply as the unit lays it out (the checksum's upper half zero; a part name cut at 16).
std::array<uint8_t, getinfo::kReplyLength> EncodeGetInfo(const GetInfoReply& info);

// SETINFO: group mask bits and the record's packet offsets.
namespace setinfo {
inline constexpr uint8_t kDataRange = 1;
inline constexpr uint8_t kDevice = 2;
inline constexpr uint8_t kVdd = 4;
inline constexpr uint8_t kVpp = 8;
inline constexpr uint8_t kOptions = 16;
inline constexpr uint8_t kAll = 31;
inline constexpr uint8_t kDeviceSelection = kDevice | kVdd | kVpp | kOptions;  // 30

inline constexpr std::size_t kMask = 10;
inline constexpr std::size_t kZero = 11;
inline constexpr std::size_t kDataStart = 12;
inline constexpr std::size_t kDataEnd = 16;
inline constexpr std::size_t kChecksum = 20;  // 32 bits, upper half 0
inline constexpr std::size_t kDeviceType = 24;
inline constexpr std::size_t kVddValue = 25;
inline constexpr std::size_t kVppValue = 26;
inline constexpr std::size_t kCappedVpp = 27;
inline constexpr std::size_t kOptionBits = 28;
inline constexpr std::size_t kMemoryEnd = 29;
inline constexpr std::size_t kSecondAddress = 33;
inline constexpr std::size_t kManufacturerCode = 37;
inline constexpr std::size_t kPartName = 39;
inline constexpr std::size_t kPartNameLength = 16;
inline constexpr std::size_t kRecordEnd = 55;  // 55..63 stay zero
inline constexpr std::size_t kPayloadLength = kRecordEnd - kPayloadOffset;
}  // namespace setinfo

// Every field of one SETINFO, as it goes out; which value each group carries is the sender's.
struct SetInfoRecord {
  uint8_t mask = 0;
  uint32_t dataStart = 0;
  uint32_t dataEnd = 0;
  uint16_t checksum = 0;  // sent as 32 bits
  uint8_t deviceType = 0;
  uint8_t vdd = 0;  // tenths of a volt, as every voltage here
  uint8_t vpp = 0;
  uint8_t cappedVpp = 0;
  uint8_t optionBits = 0;
  uint32_t memoryEnd = 0;
  uint32_t secondAddress = 0;
  uint16_t manufacturerCode = 0;
  // Its first 16 bytes go out, zero-filled when shorter: a descriptor's field travels whole.
  std::string partName;

  bool operator==(const SetInfoRecord&) const = default;
};

using SetInfoPayload = std::array<uint8_t, setinfo::kPayloadLength>;

// The payload after the keyword: mask, a zero byte, the record.
SetInfoPayload EncodeSetInfo(const SetInfoRecord& record);
// Empty when the payload is shorter than the record. The part name ends at its first zero byte.
std::optional<SetInfoRecord> DecodeSetInfo(std::span<const uint8_t> payload);

// The request that opens a block transfer (DOWNLOAD, FWUPGRADE, FPGACODE): the first and the
// last address, or offset, of what follows.
namespace transfer_request {
inline constexpr std::size_t kFirst = 0;
inline constexpr std::size_t kLast = 4;
inline constexpr std::size_t kPayloadLength = 8;
}  // namespace transfer_request

struct TransferRequest {
  uint32_t first = 0;
  uint32_t last = 0;  // inclusive

  bool operator==(const TransferRequest&) const = default;
};

std::array<uint8_t, transfer_request::kPayloadLength> EncodeTransferRequest(
    const TransferRequest& request);
std::optional<TransferRequest> DecodeTransferRequest(std::span<const uint8_t> payload);

// DUMPBUFFER and DUMPDEVICE: the page's base address.
inline constexpr std::size_t kPageRequestLength = 4;
std::array<uint8_t, kPageRequestLength> EncodePageRequest(uint32_t base);
std::optional<uint32_t> DecodePageRequest(std::span<const uint8_t> payload);

// RESULT reply layout: "RESULT" and a failure mask (VERIFY, ERASE, BLANKCHECK, and the last
// stage message of PROGRAM) or a 16-bit sum (CHECKSUM, BUFCHKSUM).
namespace result {
inline constexpr std::string_view kKeyword = "RESULT";
inline constexpr std::size_t kFailureMask = 6;  // bit n - 1 set: socket n failed
inline constexpr std::size_t kChecksum = 6;     // high byte first
inline constexpr std::size_t kMaskLength = 7;
inline constexpr std::size_t kChecksumLength = 8;
inline constexpr std::size_t kMaxLength = 10;  // PROGRAM's RESULT, the longest
}  // namespace result

// True when the first bytes are "RESULT".
bool IsResultReply(std::span<const uint8_t> reply);
// Empty unless the reply is a RESULT long enough to hold the value.
std::optional<uint8_t> DecodeResultMask(std::span<const uint8_t> reply);
std::optional<uint16_t> DecodeResultChecksum(std::span<const uint8_t> reply);
std::array<uint8_t, result::kMaskLength> EncodeResultMask(uint8_t failureMask);
std::array<uint8_t, result::kChecksumLength> EncodeResultChecksum(uint16_t checksum);

// GETCOUNT reply layout.
namespace getcount {
inline constexpr std::size_t kStatus = 0;  // 'Z' when the counts follow
inline constexpr std::size_t kSuccessCounter = 1;
inline constexpr std::size_t kFailCounter = 5;
inline constexpr std::size_t kReplyLength = 9;
inline constexpr uint8_t kAccepted = 'Z';
}  // namespace getcount

// The unit's production counts.
struct Counters {
  uint32_t success = 0;
  uint32_t fail = 0;

  bool operator==(const Counters&) const = default;
};

// Empty unless all nine bytes came with the status 'Z'.
std::optional<Counters> DecodeGetCount(std::span<const uint8_t> reply);
std::array<uint8_t, getcount::kReplyLength> EncodeGetCount(const Counters& counts);

}  // namespace ordevan
