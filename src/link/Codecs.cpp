#include "link/Codecs.h"

#include <algorithm>
#include <cstring>

namespace ordevan {
namespace {

// Up to the first zero byte, at most `length` bytes.
std::string TextField(const uint8_t* field, std::size_t length) {
  const auto* chars = reinterpret_cast<const char*>(field);
  return std::string(chars, strnlen(chars, length));
}

void PutTextField(uint8_t* field, std::size_t length, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), length), field);
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

}  // namespace

std::optional<GetInfoReply> DecodeGetInfo(std::span<const uint8_t> reply) {
  using namespace getinfo;
  if (reply.size() < kReplyLength || !StartsWith(reply, kIdentifier)) return std::nullopt;
  const uint8_t* r = reply.data();
  GetInfoReply info;
  info.keyLock = r[kKeyLock];
  UnitInfo& unit = info.unit;
  unit.firmwareVersion = GetBe16(r + kFirmwareVersion);
  unit.dataStart = GetBe32(r + kDataStart);
  unit.dataEnd = GetBe32(r + kDataEnd);
  unit.dataChecksum = GetBe16(r + kDataChecksum);
  unit.deviceType = r[kDeviceType];
  unit.vdd = int8_t(r[kVdd]);
  unit.vpp = int8_t(r[kVpp]);
  unit.cappedVpp = int8_t(r[kCappedVpp]);
  unit.optionBits = r[kOptionBits];
  unit.memoryEnd = GetBe32(r + kMemoryEnd);
  info.successCounter = GetBe32(r + kSuccessCounter);
  info.failCounter = GetBe32(r + kFailCounter);
  unit.secondAddress = GetBe32(r + kSecondAddress);
  unit.manufacturerCode = GetBe16(r + kManufacturerCode);
  unit.fpgaPresent = r[kFpgaPresent];
  unit.partName = TextField(r + kPartName, kPartNameLength);
  return info;
}

std::array<uint8_t, getinfo::kReplyLength> EncodeGetInfo(const GetInfoReply& info) {
  using namespace getinfo;
  std::array<uint8_t, kReplyLength> reply{};
  uint8_t* r = reply.data();
  std::copy(kIdentifier.begin(), kIdentifier.end(), r);
  r[kKeyLock] = info.keyLock;
  const UnitInfo& unit = info.unit;
  PutBe16(r + kFirmwareVersion, unit.firmwareVersion);
  PutBe32(r + kDataStart, unit.dataStart);
  PutBe32(r + kDataEnd, unit.dataEnd);
  PutBe16(r + kDataChecksum, unit.dataChecksum);
  r[kDeviceType] = unit.deviceType;
  r[kVdd] = uint8_t(unit.vdd);
  r[kVpp] = uint8_t(unit.vpp);
  r[kCappedVpp] = uint8_t(unit.cappedVpp);
  r[kOptionBits] = unit.optionBits;
  PutBe32(r + kMemoryEnd, unit.memoryEnd);
  PutBe32(r + kSuccessCounter, info.successCounter);
  PutBe32(r + kFailCounter, info.failCounter);
  PutBe32(r + kSecondAddress, unit.secondAddress);
  PutBe16(r + kManufacturerCode, unit.manufacturerCode);
  r[kFpgaPresent] = unit.fpgaPresent;
  PutTextField(r + kPartName, kPartNameLength, unit.partName);
  return reply;
}

SetInfoPayload EncodeSetInfo(const SetInfoRecord& record) {
  using namespace setinfo;
  // Laid out by the packet's offsets, then handed on without the keyword in front.
  Packet p{};
  p[kMask] = record.mask;
  p[kZero] = 0;
  PutBe32(&p[kDataStart], record.dataStart);
  PutBe32(&p[kDataEnd], record.dataEnd);
  PutBe32(&p[kChecksum], record.checksum);
  p[kDeviceType] = record.deviceType;
  p[kVddValue] = record.vdd;
  p[kVppValue] = record.vpp;
  p[kCappedVpp] = record.cappedVpp;
  p[kOptionBits] = record.optionBits;
  PutBe32(&p[kMemoryEnd], record.memoryEnd);
  PutBe32(&p[kSecondAddress], record.secondAddress);
  PutBe16(&p[kManufacturerCode], record.manufacturerCode);
  PutTextField(&p[kPartName], kPartNameLength, record.partName);
  SetInfoPayload payload;
  std::copy(p.begin() + kPayloadOffset, p.begin() + kRecordEnd, payload.begin());
  return payload;
}

std::optional<SetInfoRecord> DecodeSetInfo(std::span<const uint8_t> payload) {
  using namespace setinfo;
  if (payload.size() < kPayloadLength) return std::nullopt;
  // The same packet the encoder lays out, so both read by the packet's offsets.
  Packet p{};
  std::copy_n(payload.begin(), kPayloadLength, p.begin() + kPayloadOffset);
  SetInfoRecord record;
  record.mask = p[kMask];
  record.dataStart = GetBe32(&p[kDataStart]);
  record.dataEnd = GetBe32(&p[kDataEnd]);
  record.checksum = uint16_t(GetBe32(&p[kChecksum]));
  record.deviceType = p[kDeviceType];
  record.vdd = p[kVddValue];
  record.vpp = p[kVppValue];
  record.cappedVpp = p[kCappedVpp];
  record.optionBits = p[kOptionBits];
  record.memoryEnd = GetBe32(&p[kMemoryEnd]);
  record.secondAddress = GetBe32(&p[kSecondAddress]);
  record.manufacturerCode = GetBe16(&p[kManufacturerCode]);
  record.partName = TextField(&p[kPartName], kPartNameLength);
  return record;
}

std::array<uint8_t, transfer_request::kPayloadLength> EncodeTransferRequest(
    const TransferRequest& request) {
  std::array<uint8_t, transfer_request::kPayloadLength> payload{};
  PutLe32(payload.data() + transfer_request::kFirst, request.first);
  PutLe32(payload.data() + transfer_request::kLast, request.last);
  return payload;
}

std::optional<TransferRequest> DecodeTransferRequest(std::span<const uint8_t> payload) {
  if (payload.size() < transfer_request::kPayloadLength) return std::nullopt;
  return TransferRequest{GetLe32(payload.data() + transfer_request::kFirst),
                         GetLe32(payload.data() + transfer_request::kLast)};
}

std::array<uint8_t, kPageRequestLength> EncodePageRequest(uint32_t base) {
  std::array<uint8_t, kPageRequestLength> payload{};
  PutLe32(payload.data(), base);
  return payload;
}

std::optional<uint32_t> DecodePageRequest(std::span<const uint8_t> payload) {
  if (payload.size() < kPageRequestLength) return std::nullopt;
  return GetLe32(payload.data());
}

bool IsResultReply(std::span<const uint8_t> reply) { return StartsWith(reply, result::kKeyword); }

std::optional<uint8_t> DecodeResultMask(std::span<const uint8_t> reply) {
  if (reply.size() < result::kMaskLength || !IsResultReply(reply)) return std::nullopt;
  return reply[result::kFailureMask];
}

std::optional<uint16_t> DecodeResultChecksum(std::span<const uint8_t> reply) {
  if (reply.size() < result::kChecksumLength || !IsResultReply(reply)) return std::nullopt;
  return GetBe16(reply.data() + result::kChecksum);
}

std::array<uint8_t, result::kMaskLength> EncodeResultMask(uint8_t failureMask) {
  std::array<uint8_t, result::kMaskLength> reply{};
  std::copy(result::kKeyword.begin(), result::kKeyword.end(), reply.begin());
  reply[result::kFailureMask] = failureMask;
  return reply;
}

std::array<uint8_t, result::kChecksumLength> EncodeResultChecksum(uint16_t checksum) {
  std::array<uint8_t, result::kChecksumLength> reply{};
  std::copy(result::kKeyword.begin(), result::kKeyword.end(), reply.begin());
  PutBe16(reply.data() + result::kChecksum, checksum);
  return reply;
}

std::optional<Counters> DecodeGetCount(std::span<const uint8_t> reply) {
  using namespace getcount;
  if (reply.size() < kReplyLength || reply[kStatus] != kAccepted) return std::nullopt;
  return Counters{GetBe32(reply.data() + kSuccessCounter), GetBe32(reply.data() + kFailCounter)};
}

std::array<uint8_t, getcount::kReplyLength> EncodeGetCount(const Counters& counts) {
  using namespace getcount;
  std::array<uint8_t, kReplyLength> reply{};
  reply[kStatus] = kAccepted;
  PutBe32(reply.data() + kSuccessCounter, counts.success);
  PutBe32(reply.data() + kFailCounter, counts.fail);
  return reply;
}

}  // namespace ordevan
