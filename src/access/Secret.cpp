#include "access/Secret.h"

#include <algorithm>

#include "console/Console.h"
#include "link/CCommPort.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

void WipeBytes(std::span<uint8_t> bytes) {
  volatile uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

void WipeSecret(std::string& text) {
  // Growing to the capacity never reallocates, and makes the spare bytes (where a longer
  // earlier value may linger) part of what is overwritten.
  text.resize(text.capacity());
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

SecretGuard::~SecretGuard() {
  for (std::string* text : texts_) WipeSecret(*text);
  if (list_) {
    for (std::string& text : *list_) WipeSecret(text);
  }
}

std::size_t PutPassword(std::span<uint8_t> payload, std::size_t offset, const std::string& text) {
  const std::size_t n = std::min(text.size(), payload.size() - offset - 1);
  payload[offset] = uint8_t(n);
  std::copy_n(text.begin(), n, payload.begin() + long(offset) + 1);
  return offset + 1 + n;
}

void UpperCaseLetters(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
}

WireReply ExchangeSecretPacket(Console& console, const CommandSpec& command,
                               std::span<uint8_t> payload, std::span<uint8_t> reply) {
  const WireReply got = Exchange(console.Port(), command, payload, reply, {.secret = true});
  WipeBytes(payload);
  return got;
}

}  // namespace ordevan
