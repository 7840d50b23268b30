#pragma once
// Hexadecimal text helpers shared by the data range, the file checksum, Read Buffer and the
// dump window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ordevan {

// Value of one hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1.
int HexDigitValue(char c);

// Converts the first `count` characters of `text` into count / 2 bytes, first pair first.
// Fails on any other character, on an odd count (half a byte is not a byte), and when the text
// or `out` is too short; `out` may be partly written then.
bool HexTextToBytes(std::string_view text, std::size_t count, std::span<uint8_t> out);

// An address text as typed: right-aligned into eight digits with "0" in front (so "" is 0),
// most significant byte first. More than eight characters do not fit and fail.
std::optional<uint32_t> AddressTextToNumber(std::string_view text);

// "%08X".
std::string AddressToText(uint32_t address);

// "%04X".
std::string ChecksumToText(uint16_t checksum);

}  // namespace ordevan
