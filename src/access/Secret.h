#pragma once
// Passwords pass through the console only on their way to the unit: nothing logs them, nothing
// keeps them, and every buffer that held one is wiped once the exchange is over.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ordevan {

class Console;
struct CommandSpec;

// Overwrites every byte the string owns (its spare capacity too) and empties it.
void WipeSecret(std::string& text);
// Overwrites the bytes with zeros in a way the compiler may not drop as a dead store.
void WipeBytes(std::span<uint8_t> bytes);

// Writes a one-byte length and the characters at `offset`; returns the offset after them.
std::size_t PutPassword(std::span<uint8_t> payload, std::size_t offset, const std::string& text);

// Letters a-z into capitals, as the upper-case password boxes send them; every other byte is
// left alone.
void UpperCaseLetters(std::string& text);

// Builds the command's packet from the payload, sends it, wipes the payload and the packet,
// clears the reply and waits for the command's reply length with its poll budget. Returns the
// number of reply bytes that came.
int ExchangeSecretPacket(Console& console, const CommandSpec& command, std::span<uint8_t> payload,
                         std::span<uint8_t> reply);

}  // namespace ordevan
