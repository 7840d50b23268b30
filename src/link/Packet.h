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

// When the receive queue is emptied before a command is sent.
enum class DrainRule : uint8_t {
  kNever,
  kEvery,            // before every request
  kBeforeFirstOnly,  // before the first request of a series (the pages of Read Buffer)
};

// One row of the keyword table: how a command is framed and how long its reply wait is.
struct CommandSpec {
  std::string_view keyword;  // without the blank padding
  bool checksum;             // a 16-bit sum follows the payload
  DrainRule drain;           // empty the receive queue before sending
  int drainCount;            // the drain's one poll ends early once this many stale bytes came
  int replyLength;           // bytes that end the reply wait
  int polls;                 // WaitReply tries, 10 ms apart
  int pauseMs;               // a pause between the write and the first poll
};

namespace cmd {
// SETINFO waits this long before its reply poll starts.
inline constexpr int kSetInfoPauseMs = 1000;

// keyword, sum, drain, drain count, reply length, polls, pause before the first poll
inline constexpr CommandSpec kSetPw{"SET_PW", true, DrainRule::kNever, 64, 1, 500, 0};
inline constexpr CommandSpec kCheckPw{"CHECK_PW", false, DrainRule::kNever, 64, 1, 500, 0};
inline constexpr CommandSpec kClearCount{"CLEARCOUNT", true, DrainRule::kNever, 64, 1, 500, 0};
inline constexpr CommandSpec kGetCount{"GETCOUNT", true, DrainRule::kEvery, 64, 9, 100, 0};
inline constexpr CommandSpec kKeyLock{"KEYLOCK", false, DrainRule::kNever, 64, 2, 500, 0};
inline constexpr CommandSpec kDumpBuffer{"DUMPBUFFER", true, DrainRule::kEvery, 256, 256, 500, 0};
inline constexpr CommandSpec kDumpDevice{"DUMPDEVICE", true, DrainRule::kEvery, 256, 256, 500, 0};
inline constexpr CommandSpec kDownload{"DOWNLOAD", true, DrainRule::kEvery, 64, 1, 500, 0};
inline constexpr CommandSpec kSetInfo{"SETINFO", false, DrainRule::kEvery, 64, 1, 1000, kSetInfoPauseMs};
inline constexpr CommandSpec kGetInfo{"GETINFO", true, DrainRule::kEvery, 64, 64, 10, 0};
inline constexpr CommandSpec kProgram{"PROGRAM", true, DrainRule::kEvery, 64, 1, 100, 0};
inline constexpr CommandSpec kVerify{"VERIFY", true, DrainRule::kEvery, 64, 7, 1000, 0};
inline constexpr CommandSpec kErase{"ERASE", true, DrainRule::kEvery, 64, 7, 500, 0};
inline constexpr CommandSpec kBlankCheck{"BLANKCHECK", true, DrainRule::kEvery, 64, 7, 1000, 0};
inline constexpr CommandSpec kChecksum{"CHECKSUM", true, DrainRule::kEvery, 64, 8, 1000, 0};
inline constexpr CommandSpec kBufChecksum{"BUFCHKSUM", true, DrainRule::kEvery, 64, 8, 500, 0};
inline constexpr CommandSpec kReadBuffer{"READBUFFER", false, DrainRule::kBeforeFirstOnly, 64, 256, 500, 0};
inline constexpr CommandSpec kFwUpgrade{"FWUPGRADE", true, DrainRule::kNever, 64, 1, 500, 0};
inline constexpr CommandSpec kFpgaCode{"FPGACODE", true, DrainRule::kNever, 64, 1, 100, 0};
inline constexpr CommandSpec kSocketId{"SOCKET ID", false, DrainRule::kNever, 64, 64, 500, 0};
inline constexpr CommandSpec kSocketCnt{"SOCKET CNT", false, DrainRule::kNever, 64, 64, 500, 0};

// Block transfers after DOWNLOAD, FWUPGRADE and FPGACODE.
inline constexpr int kBlockSize = 512;
inline constexpr int kBlockAckPolls = 500;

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
