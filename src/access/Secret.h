#pragma once
// Passwords pass through the console only on their way to the unit: nothing logs them, nothing
// keeps them, and every buffer that held one is wiped once the exchange is over.
#include <cstddef>
#include <cstdint>
#include <span>
#include <initializer_list>
#include <string>
#include <vector>

#include "link/WireReply.h"

namespace ordevan {

class Console;
struct CommandSpec;

// Overwrites every byte the string owns (its spare capacity too) and empties it.
void WipeSecret(std::string& text);

// Wipes the texts it watches on every way out of a scope: a password taken from an operator,
// a file or a dialog box never outlives the exchange it was for.
class SecretGuard {
 public:
  SecretGuard(std::initializer_list<std::string*> texts) : texts_(texts) {}
  explicit SecretGuard(std::vector<std::string>& texts) : list_(&texts) {}
  ~SecretGuard();
  SecretGuard(const SecretGuard&) = delete;
  SecretGuard& operator=(const SecretGuard&) = delete;

 private:
  std::vector<std::string*> texts_;
  std::vector<std::string>* list_ = nullptr;
};
// Overwrites the bytes with zeros in a way the compiler may not drop as a dead store.
void WipeBytes(std::span<uint8_t> bytes);

// Writes a one-byte length and the characters at `offset`; returns the offset after them.
std::size_t PutPassword(std::span<uint8_t> payload, std::size_t offset, const std::string& text);

// Letters a-z into capitals, as the upper-case password boxes send them; every other byte is
// left alone.
void UpperCaseLetters(std::string& text);

// The command's exchange with a payload that holds a password: the payload and the packet
// built from it are wiped once sent, whatever came back.
WireReply ExchangeSecretPacket(Console& console, const CommandSpec& command,
                               std::span<uint8_t> payload, std::span<uint8_t> reply);

}  // namespace ordevan
