#pragma once
// The unit's reading of the wire: the keyword table as the unit knows it, and the checks every
// received command packet and transfer block goes through. Written independently of the
// console's packet builder on purpose: the simulator is the oracle that builder is tested
// against, so it must not share its code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::unitsim {

inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kKeywordSize = 10;
inline constexpr std::size_t kBlockSize = 512;

// How the payload after the keyword is laid out; decides where the sum and the filler begin.
enum class Layout {
  kNone,          // no payload
  kPassword,      // length-prefixed password (CHECK_PW, CLEARCOUNT)
  kTwoPasswords,  // old and new password, each length-prefixed (SET_PW)
  kKeyLock,       // wanted state byte, then a length-prefixed password
  kAddress,       // one 32-bit little-endian address (DUMPBUFFER, DUMPDEVICE, READBUFFER)
  kRange,         // first and last address, 32-bit little-endian each
  kSettings,      // SETINFO: group mask, zero byte, settings record up to offset 54
};

struct KeywordInfo {
  std::string_view name;  // without the blank padding
  bool checksum;          // a 16-bit sum (high byte first) follows the payload
  Layout layout;
};

// Every keyword the console may send, as the unit accepts it.
inline constexpr KeywordInfo kKeywords[] = {
    {"SET_PW", true, Layout::kTwoPasswords}, {"CHECK_PW", false, Layout::kPassword},
    {"CLEARCOUNT", true, Layout::kPassword}, {"GETCOUNT", true, Layout::kNone},
    {"KEYLOCK", false, Layout::kKeyLock},    {"DUMPBUFFER", true, Layout::kAddress},
    {"DUMPDEVICE", true, Layout::kAddress},  {"DOWNLOAD", true, Layout::kRange},
    {"SETINFO", false, Layout::kSettings},   {"GETINFO", true, Layout::kNone},
    {"PROGRAM", true, Layout::kNone},        {"VERIFY", true, Layout::kNone},
    {"ERASE", true, Layout::kNone},          {"BLANKCHECK", true, Layout::kNone},
    {"CHECKSUM", true, Layout::kNone},       {"BUFCHKSUM", true, Layout::kNone},
    {"READBUFFER", false, Layout::kAddress}, {"FWUPGRADE", true, Layout::kRange},
    {"FPGACODE", true, Layout::kRange},      {"SOCKET ID", false, Layout::kNone},
    {"SOCKET CNT", false, Layout::kNone},
};

// The table entry for a keyword name (no padding), or nullptr.
const KeywordInfo* FindKeyword(std::string_view name);

// What the unit made of one 64-byte command packet.
struct PacketCheck {
  const KeywordInfo* info = nullptr;  // null when the keyword could not be identified at all
  std::string keyword;                // the table name, or a printable rendering when unknown
  std::size_t payloadEnd = 0;         // offset after the payload (where a sum would start)
  std::size_t fillerStart = 0;        // offset of the first filler byte
  std::vector<std::string> violations;
};

// Keyword padding, known keyword, payload lengths, check sum, zero filler and the field rules
// (aligned addresses, zero start offsets, SETINFO's zero bytes and group mask, KEYLOCK's state).
PacketCheck CheckPacket(std::span<const uint8_t, kPacketSize> packet);

// The unit's own arithmetic.
uint16_t Sum16(std::span<const uint8_t> bytes);
uint8_t Sum8(std::span<const uint8_t> bytes);

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Stop texts at the start of a block that abandons a transfer.
inline constexpr std::string_view kStopDownload = "STOP DOWNLOAD";  // DOWNLOAD, FPGACODE
inline constexpr std::string_view kStopUpgrade = "STOP UPGRADE";    // FWUPGRADE

// Readable form of bytes for violation texts: printable ASCII as is, others as \xNN.
std::string Printable(std::span<const uint8_t> bytes);

}  // namespace ordevan::unitsim
