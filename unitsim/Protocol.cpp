/*
 * Judges a raw 64-byte command packet and lists in words what breaks the wire rules. CheckPacket
 * leads: the keyword picks a table entry, its layout gives the end of the payload, and from that
 * offset follow the place of the sum and the start of the zero filler. The helpers append to one
 * violations vector and carry on, so a packet can collect several findings; an unknown keyword
 * ends the check early. The code keeps no state between calls.
 */
#include "unitsim/Protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ordevan::unitsim {
namespace {

std::string Hex8(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

std::string Hex16(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFFu);
  return text;
}

std::string Hex32(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Gives a table name its wire form of ten bytes: "GETINFO" gains three blanks, "DUMPBUFFER" none.
// A name longer than ten would be cut here and could then match wrongly.
std::string Padded(std::string_view name) {
  std::string s(name);
  s.resize(kKeywordSize, ' ');
  return s;
}

// Identifies the keyword of the first ten bytes; the exact blank-padded form is the only one
// that passes, but a near miss (zero padding, small letters) is still named so that its
// payload can be checked and the violation says what was wrong.
const KeywordInfo* IdentifyKeyword(std::span<const uint8_t> raw, std::string& keyword,
                                   std::vector<std::string>& violations) {
  // Built from iterators, so zero bytes stay in the string instead of ending it.
  const std::string text(raw.begin(), raw.end());
  for (const KeywordInfo& k : kKeywords) {
    if (text == Padded(k.name)) {
      keyword = std::string(k.name);
      return &k;
    }
  }
  // Strip the tail of blanks and zeros and look again.
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  // Ten bytes "getinfo" plus three zeros give the core "getinfo" and the upper-case form
  // "GETINFO"; both the case and the padding are then reported.
  const std::string core = text.substr(0, end);
  std::string upper = core;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  for (const KeywordInfo& k : kKeywords) {
    if (upper != k.name) continue;
    keyword = std::string(k.name);
    if (core != k.name) violations.push_back("keyword \"" + core + "\" is not in upper case");
    const std::string tail = text.substr(core.size());
    if (tail.find('\0') != std::string::npos) {
      violations.push_back("keyword \"" + keyword +
                           "\" padded with 0x00 bytes instead of blanks (0x20)");
    }
    return &k;
  }
  keyword = Printable(raw);
  violations.push_back("unknown keyword \"" + keyword + "\"");
  return nullptr;
}

// Offset after the payload; a length byte that runs past the room is clamped and reported.
std::size_t PayloadEnd(const KeywordInfo& k, std::span<const uint8_t, kPacketSize> p,
                       std::vector<std::string>& violations) {
  // The sum needs two bytes, so a payload may reach offset 62 with a sum and 64 without.
  const std::size_t room = kPacketSize - (k.checksum ? 2 : 0);
  // Keeps later reads inside the packet: after clamping, a sum read at the payload end takes bytes
  // 62 and 63 at the furthest.
  auto clamp = [&](std::size_t end, const std::string& what) {
    if (end <= room) return end;
    violations.push_back(what + " runs past the packet (payload would end at offset " +
                         std::to_string(end) + ", room ends at " + std::to_string(room) + ")");
    return room;
  };
  switch (k.layout) {
    case Layout::kNone:
      return kKeywordSize;
    case Layout::kPassword:
      return clamp(11 + std::size_t(p[10]), "password of length " + std::to_string(p[10]));
    // The second length byte lies right behind the first password. With lengths 4 and 6 it sits at
    // offset 15 and the payload ends at 12 + 4 + 6 = 22.
    case Layout::kTwoPasswords: {
      const std::size_t a = p[10];
      // The second length byte would lie outside the room and must not be read. The end passed on,
      // 12 + a, is then above the room, so clamp reports it.
      if (11 + a >= room) return clamp(12 + a, "current password of length " + std::to_string(a));
      const std::size_t b = p[11 + a];
      return clamp(12 + a + b, "passwords of lengths " + std::to_string(a) + " and " +
                                   std::to_string(b));
    }
    case Layout::kKeyLock:
      if (p[10] > 1) {
        violations.push_back("KEYLOCK wanted state " + Hex8(p[10]) + " is neither 0 nor 1");
      }
      return clamp(12 + std::size_t(p[11]), "password of length " + std::to_string(p[11]));
    case Layout::kAddress:
      return 14;
    case Layout::kRange:
      return 18;
    case Layout::kSettings:
      return 55;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return kKeywordSize;
}

void CheckFields(const KeywordInfo& k, std::span<const uint8_t, kPacketSize> p,
                 std::vector<std::string>& violations) {
  const std::string name(k.name);
  if (k.layout == Layout::kAddress) {
    const uint32_t address = Le32(&p[10]);
    if (address % 16 != 0) {
      violations.push_back(name + " address " + Hex32(address) + " is not a multiple of 16");
    }
  } else if (k.layout == Layout::kRange) {
    // Only the first address is judged here; the last one is weighed by UnitSim::Answer, which
    // refuses with a reply instead of recording a violation.
    const uint32_t first = Le32(&p[10]);
    if (name == "DOWNLOAD") {
      if (first % 64 != 0) {
        violations.push_back("DOWNLOAD base " + Hex32(first) + " is not a multiple of 64");
      }
    } else if (first != 0) {
      violations.push_back(name + " start offset " + Hex32(first) + " is not 0");
    }
  } else if (k.layout == Layout::kSettings) {
    // 0xE0 covers bits 5 to 7; the defined groups occupy bits 0 to 4.
    if (p[10] & 0xE0) violations.push_back("SETINFO group mask " + Hex8(p[10]) + " has bits above 4");
    if (p[11] != 0) violations.push_back("SETINFO byte 11 is " + Hex8(p[11]) + ", not 0");
    if (p[20] != 0 || p[21] != 0) {
      violations.push_back("SETINFO checksum field " + Hex32(Be32(&p[20])) +
                           " has non-zero upper 16 bits");
    }
  }
}

}  // namespace

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid and
// nobody has to free it.
const KeywordInfo* FindKeyword(std::string_view name) {
  for (const KeywordInfo& k : kKeywords) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// Adds modulo 65536, so overflow is part of the result: 0xFF and 0x02 give 0x0101, where Sum8
// gives 0x01.
uint16_t Sum16(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum = (sum + b) & 0xFFFFu;
  return uint16_t(sum);
}

uint8_t Sum8(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum = (sum + b) & 0xFFu;
  return uint8_t(sum);
}

// The backslash is escaped too, as \x5C, so an escape in the output cannot be mistaken for text
// that was received.
std::string Printable(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += char(b);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    }
  }
  return out;
}

PacketCheck CheckPacket(std::span<const uint8_t, kPacketSize> p) {
  PacketCheck check;
  check.info = IdentifyKeyword(p.first(kKeywordSize), check.keyword, check.violations);
  if (!check.info) {
    // Nothing else can be judged without the layout.
    check.payloadEnd = check.fillerStart = kKeywordSize;
    return check;
  }
  const KeywordInfo& k = *check.info;
  // Must come before the sum and filler checks, since both start from this offset.
  check.payloadEnd = PayloadEnd(k, p, check.violations);
  CheckFields(k, p, check.violations);
  check.fillerStart = check.payloadEnd;
  if (k.checksum) {
    // The sum covers the packet from its first byte, keyword padding included. For GETINFO that is
    // bytes 0 to 9, with the sum at 10 and 11 and the filler from 12.
    const uint16_t expected = Sum16(p.first(check.payloadEnd));
    const uint16_t got = Be16(&p[check.payloadEnd]);
    if (got != expected) {
      check.violations.push_back("bad check sum at offset " + std::to_string(check.payloadEnd) +
                                 ": got " + Hex16(got) + ", expected " + Hex16(expected));
    }
    check.fillerStart += 2;
  }
  std::size_t nonZero = 0;
  std::size_t first = 0;
  for (std::size_t i = check.fillerStart; i < kPacketSize; ++i) {
    // The counter is raised only for non-zero bytes, so its old value 0 marks the first of them.
    if (p[i] != 0 && nonZero++ == 0) first = i;
  }
  if (nonZero > 0) {
    check.violations.push_back("non-zero filler: " + std::to_string(nonZero) +
                               " byte(s), the first at offset " + std::to_string(first) + " (" +
                               Hex8(p[first]) + ")");
  }
  return check;
}

}  // namespace ordevan::unitsim
