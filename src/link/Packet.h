#pragma once
// The 64-byte command packet: blank-padded keyword, payload, optional 16-bit sum (high byte
// first), zero filler. One builder serves every command.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ordevan {

inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kKeywordSize = 10;
inline constexpr std::size_t kPayloadOffset = kKeywordSize;
inline constexpr std::size_t kMaxPayload = kPacketSize - kKeywordSize;  // without a sum

using Packet = std::array<uint8_t, kPacketSize>;

// One row of the keyword table: how a command is framed and how long its reply wait is.
struct CommandSpec {
  std::string_view keyword;  // without the blank padding
  bool checksum;             // a 16-bit sum follows the payload
  bool drain;                // empty the receive queue before sending
  int replyLength;           // bytes that end the reply wait
  int polls;                 // WaitReply tries, 10 ms apart
};

namespace cmd {
inline constexpr CommandSpec kSetPw{"SET_PW", true, false, 1, 500};
inline constexpr CommandSpec kCheckPw{"CHECK_PW", false, false, 1, 500};
inline constexpr CommandSpec kClearCount{"CLEARCOUNT", true, false, 1, 500};
inline constexpr CommandSpec kGetCount{"GETCOUNT", true, true, 9, 100};
inline constexpr CommandSpec kKeyLock{"KEYLOCK", false, false, 2, 500};
inline constexpr CommandSpec kDumpBuffer{"DUMPBUFFER", true, true, 256, 500};
inline constexpr CommandSpec kDumpDevice{"DUMPDEVICE", true, true, 256, 500};
inline constexpr CommandSpec kDownload{"DOWNLOAD", true, true, 1, 500};
inline constexpr CommandSpec kSetInfo{"SETINFO", false, true, 1, 1000};
inline constexpr CommandSpec kGetInfo{"GETINFO", true, true, 64, 10};
inline constexpr CommandSpec kProgram{"PROGRAM", true, true, 1, 100};
inline constexpr CommandSpec kVerify{"VERIFY", true, true, 7, 1000};
inline constexpr CommandSpec kErase{"ERASE", true, true, 7, 500};
inline constexpr CommandSpec kBlankCheck{"BLANKCHECK", true, true, 7, 1000};
inline constexpr CommandSpec kChecksum{"CHECKSUM", true, true, 8, 1000};
inline constexpr CommandSpec kBufChecksum{"BUFCHKSUM", true, true, 8, 500};
inline constexpr CommandSpec kReadBuffer{"READBUFFER", false, true, 256, 500};
inline constexpr CommandSpec kFwUpgrade{"FWUPGRADE", true, false, 1, 500};
inline constexpr CommandSpec kFpgaCode{"FPGACODE", true, false, 1, 100};
inline constexpr CommandSpec kSocketId{"SOCKET ID", false, false, 64, 500};
inline constexpr CommandSpec kSocketCnt{"SOCKET CNT", false, false, 64, 500};

// Block transfers after DOWNLOAD, FWUPGRADE and FPGACODE.
inline constexpr int kBlockSize = 512;
inline constexpr int kBlockAckPolls = 500;
// SETINFO waits this long before its reply poll starts.
inline constexpr int kSetInfoPauseMs = 1000;

inline constexpr CommandSpec kAll[] = {
    kSetPw,  kCheckPw, kClearCount, kGetCount,   kKeyLock,     kDumpBuffer, kDumpDevice,
    kDownload, kSetInfo, kGetInfo,  kProgram,    kVerify,      kErase,      kBlankCheck,
    kChecksum, kBufChecksum, kReadBuffer, kFwUpgrade, kFpgaCode, kSocketId, kSocketCnt};
}  // namespace cmd

// Sum of the bytes modulo 65536.
uint16_t PacketSum(std::span<const uint8_t> bytes);

// Keyword padded with blanks, the payload, the sum where the command carries one, zero filler.
// A payload that does not fit is cut at the packet's end (callers never pass one).
Packet BuildPacket(const CommandSpec& command, std::span<const uint8_t> payload = {});

// Byte order helpers for payloads and replies.
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t GetBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace ordevan
