/*
 * Turns fault descriptions such as "PROGRAM:delay=200;ERASE:partial=3" into settings in a Faults
 * value. ParseFault splits the text at semicolons and hands each item to ParseItem, which resolves
 * the keyword through NormaliseKeyword and works through the actions between commas. Everything is
 * written to a copy that replaces the caller's value when the whole text has parsed, so a mistake
 * late in the text leaves no half-applied faults. Functions that fail return false, and the two
 * that take an error string explain why in it.
 */
#include "unitsim/Faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "unitsim/Protocol.h"

namespace ordevan::unitsim {
namespace {

// The whole text has to be a number: signs, spaces and trailing characters fail, as does a value
// above max or too large for 64 bits. A bare "0x" is too short for the prefix test and then fails
// as decimal at the 'x'.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// A byte: a number (decimal or 0x hex) or one non-digit character standing for itself.
bool ParseByte(std::string_view text, uint8_t& value) {
  // A single digit is left to the number parser, so "7" is the value 7 and not the character '7',
  // while "N" is 0x4E.
  if (text.size() == 1 && !std::isdigit(static_cast<unsigned char>(text[0]))) {
    value = uint8_t(text[0]);
    return true;
  }
  uint64_t v;
  if (!ParseNumber(text, 0xFF, v)) return false;
  value = uint8_t(v);
  return true;
}

bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
  // The even length keeps the two-character steps below within the text. A 0x prefix is not
  // accepted, as the 'x' is no hex digit.
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(uint8_t(v));
  }
  return true;
}

bool IsTransfer(const std::string& k) {
  return k == "DOWNLOAD" || k == "FWUPGRADE" || k == "FPGACODE";
}

// Without a colon the keyword stays empty, and then just the block faults are allowed. On failure
// f may already hold some of the item's actions, which is why ParseFault passes its copy.
bool ParseItem(std::string_view item, Faults& f, std::string& error) {
  std::string keyword;
  std::string_view actions = item;
  if (const auto colon = item.find(':'); colon != std::string_view::npos) {
    keyword = NormaliseKeyword(item.substr(0, colon));
    if (keyword.empty()) {
      error = "unknown keyword \"" + std::string(item.substr(0, colon)) + "\"";
      return false;
    }
    actions = item.substr(colon + 1);
  }
  if (actions.empty()) {
    error = "no action in \"" + std::string(item) + "\"";
    return false;
  }
  while (!actions.empty()) {
    const auto comma = actions.find(',');
    const std::string_view action = actions.substr(0, comma);
    actions = comma == std::string_view::npos ? std::string_view() : actions.substr(comma + 1);
    const auto eq = action.find('=');
    const std::string name(action.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : action.substr(eq + 1);
    // An absent value and an empty one, as in "status=", both give an empty view; this flag tells
    // them apart.
    const bool hasValue = eq != std::string_view::npos;
    // Returns false so that a caller can set the message and leave in one statement.
    auto bad = [&](const std::string& why) {
      error = "\"" + std::string(action) + "\": " + why;
      return false;
    };
    uint64_t number = 0;
    if (name == "block-sum" || name == "hangup-block") {
      if (!keyword.empty() && !IsTransfer(keyword)) {
        return bad("only DOWNLOAD, FWUPGRADE or FPGACODE have blocks");
      }
      // The upper limit keeps the number within int for the casts below.
      if (!hasValue || !ParseNumber(value, 1u << 30, number) || number == 0) {
        return bad("needs a block number from 1");
      }
      // There is one place for this fault, not one per keyword: after
      // "DOWNLOAD:block-sum=3;FPGACODE:block-sum=2" just the second remains.
      if (name == "block-sum") {
        f.wrongSumAtBlock = int(number);
        f.wrongSumKeyword = keyword;
      } else {
        f.hangUpAtBlock = int(number);
        f.hangUpKeyword = keyword;
      }
      continue;
    }
    if (keyword.empty()) return bad("needs a keyword in front (KEYWORD:" + name + ")");
    // Finds the keyword's existing entry or makes one, so actions from several items or earlier
    // calls add up.
    ReplyFault& r = f.replies[keyword];
    if (name == "silent" && !hasValue) {
      r.silent = true;
    } else if (name == "hangup" && !hasValue) {
      r.hangUp = true;
    } else if (name == "hangup-after") {
      if (!hasValue || !ParseNumber(value, 600000, number) || number == 0) {
        return bad("needs milliseconds from 1");
      }
      r.hangUpAfterMs = int(number);
    } else if (name == "status") {
      uint8_t b;
      if (!ParseByte(value, b)) return bad("needs a byte value");
      r.status = b;
    } else if (name == "delay") {
      // Zero is allowed here, unlike for hangup-after. A missing value is empty and fails in
      // ParseNumber, so hasValue need not be checked.
      if (!ParseNumber(value, 600000, number)) return bad("needs milliseconds");
      r.delayMs = int(number);
    } else if (name == "partial") {
      if (!ParseNumber(value, 1u << 20, number)) return bad("needs a byte count");
      r.partial = std::size_t(number);
    } else if (name == "garbage") {
      if (!ParseHexBytes(value, r.garbage)) return bad("needs hexadecimal bytes, e.g. A55A00");
    } else if (name == "mask") {
      uint8_t b;
      if (!ParseByte(value, b)) return bad("needs a byte value");
      // Masks are kept in Faults itself, one for each of the four socket operations, and not in
      // the keyword's reply entry.
      if (keyword == "PROGRAM") {
        f.programMask = b;
      } else if (keyword == "VERIFY") {
        f.verifyMask = b;
      } else if (keyword == "ERASE") {
        f.eraseMask = b;
      } else if (keyword == "BLANKCHECK") {
        f.blankCheckMask = b;
      } else {
        return bad("a mask belongs to PROGRAM, VERIFY, ERASE or BLANKCHECK");
      }
    } else if (name == "supply") {
      if (keyword != "DUMPDEVICE") return bad("a supply error belongs to DUMPDEVICE");
      std::string v(value);
      std::transform(v.begin(), v.end(), v.begin(),
                     [](unsigned char c) { return char(std::toupper(c)); });
      if (v == "VDD") {
        f.dumpDeviceError = "VDD Error";
      } else if (v == "VPP") {
        f.dumpDeviceError = "VPP Error";
      } else {
        return bad("needs VDD or VPP");
      }
    } else {
      return bad("unknown action");
    }
  }
  return true;
}

}  // namespace

// Returns the unit's own spelling, or an empty string if the keyword is unknown. The text is tried
// unchanged first because names such as SET_PW contain an underscore; after that "socket-id" can
// become "SOCKET ID".
std::string NormaliseKeyword(std::string_view text) {
  std::string k(text);
  std::transform(k.begin(), k.end(), k.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  if (FindKeyword(k)) return k;
  std::replace(k.begin(), k.end(), '-', ' ');
  std::replace(k.begin(), k.end(), '_', ' ');
  if (FindKeyword(k)) return k;
  return {};
}

bool ParseFault(std::string_view text, Faults& faults, std::string& error) {
  // Starts from the present faults, so repeated calls accumulate.
  Faults copy = faults;
  while (!text.empty()) {
    const auto semi = text.find(';');
    const std::string_view item = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    // Empty items, as from a trailing semicolon, are skipped; an empty text succeeds and changes
    // nothing.
    if (item.empty()) continue;
    if (!ParseItem(item, copy, error)) return false;
  }
  faults = std::move(copy);
  return true;
}

// Names and value forms here repeat what ParseItem accepts, so a change there needs one here.
const char* FaultSyntaxHelp() {
  return R"(Faults (--fault, repeatable; several items may also be joined with ';'):
  KEYWORD:ACTION[,ACTION...]   misanswer one keyword (GETINFO, SET_PW, SOCKET-ID, ...)
    silent          record the packet, answer nothing, change nothing
    hangup          close the line when the packet arrives
    hangup-after=MS close the line MS ms after the packet arrived; the command takes
                    effect and its reply goes out until then
    status=BYTE     first reply byte replaced; a refusing value (not 'Z' where 'Z' is
                    success, 0xE4 for CLEARCOUNT, 0 for SETINFO) also skips the effect
    delay=MS        wait before the first reply byte
    partial=N       send only the first N bytes of the reply (for PROGRAM: of 'Z' and
                    all stage messages together)
    garbage=HEX     send these bytes in front of the reply, e.g. garbage=A55A00
    mask=BYTE       PROGRAM, VERIFY, ERASE, BLANKCHECK: report this failure mask
    supply=VDD|VPP  DUMPDEVICE: answer "VDD Error" / "VPP Error"
  [KEYWORD:]block-sum=N      answer block N of a transfer with its sum plus one
  [KEYWORD:]hangup-block=N   close the line when block N arrives (blocks before it answered)
  (KEYWORD for the block faults: DOWNLOAD, FWUPGRADE or FPGACODE; none means every transfer)
  BYTE is decimal, 0x hexadecimal, or one non-digit character (status=N).
Examples: --fault GETINFO:silent  --fault DOWNLOAD:block-sum=3  --fault VERIFY:mask=0x05
          --fault "PROGRAM:delay=200;ERASE:partial=3"  --fault FPGACODE:hangup-block=10
          --fault PROGRAM:hangup-after=300
)";
}

}  // namespace ordevan::unitsim
