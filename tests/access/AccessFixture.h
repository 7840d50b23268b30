#pragma once
// A console connected to the simulated unit, with the record of what the unit was sent since.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/MemoryUi.h"
#include "link/Packet.h"
#include "support/SimConsole.h"

namespace ordevan::testing {

inline unitsim::Options UnitWithPassword(std::string password) {
  unitsim::Options o;
  o.state.password = std::move(password);
  return o;
}

inline void ConnectFresh(SimConsole& s) {
  ASSERT_TRUE(s.Connect());
  s.Sim().ClearRecord();
  s.Clock().ResetCounts();
}

// Every packet of that keyword the unit received, in order.
inline std::vector<std::vector<uint8_t>> PacketsNamed(SimConsole& s, std::string_view keyword) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& f : s.Sim().Received()) {
    if (f.kind == unitsim::FrameKind::kPacket && f.keyword == keyword) out.push_back(f.bytes);
  }
  return out;
}

// The 64 bytes a packet must be: the keyword blank-padded to ten, then `body`, then zeros.
inline std::vector<uint8_t> ExpectedPacket(std::string_view keyword, std::vector<uint8_t> body) {
  std::vector<uint8_t> p(kPacketSize, 0);
  std::fill_n(p.begin(), kKeywordSize, uint8_t(' '));
  std::copy(keyword.begin(), keyword.end(), p.begin());
  std::copy(body.begin(), body.end(), p.begin() + kKeywordSize);
  return p;
}

inline std::vector<uint8_t> WithSum(std::vector<uint8_t> p, std::size_t at) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < at; ++i) sum += p[i];
  p[at] = uint8_t(sum >> 8);
  p[at + 1] = uint8_t(sum);
  return p;
}

inline std::vector<uint8_t> Chars(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<std::string> MessageTexts(const MemoryUi& ui) {
  std::vector<std::string> out;
  for (const auto& m : ui.Messages()) out.push_back(m.text);
  return out;
}

}  // namespace ordevan::testing
