#pragma once
// Readers for what the simulated unit received during an image transfer, and the blocks and
// requests the console should have sent, built here independently of the console's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/SimConsole.h"

namespace ordevan::testing {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t kBlock = 512;

// Connected to a unit that needs nothing, with the record, log and counts cleared.
inline void ConnectQuietly(SimConsole& s) {
  ASSERT_TRUE(s.Connect());
  s.Sim().ClearRecord();
  s.Form().logText.clear();
  s.Clock().ResetCounts();
}

// 64 bytes: keyword, first offset 0 and last offset, both least significant byte first, the
// sum of bytes 0 to 17 high byte first, zeros.
inline Bytes ImageRequestBytes(std::string_view keyword, uint32_t length) {
  Bytes p(64, 0);
  for (std::size_t i = 0; i < 10; ++i) p[i] = i < keyword.size() ? uint8_t(keyword[i]) : ' ';
  const uint32_t last = length - 1;
  for (int i = 0; i < 4; ++i) p[14 + i] = uint8_t(last >> (8 * i));
  unsigned sum = 0;
  for (std::size_t i = 0; i < 18; ++i) sum += p[i];
  p[18] = uint8_t(sum >> 8);
  p[19] = uint8_t(sum);
  return p;
}

// Block k (from 0) of an image: its bytes, then 0xFF.
inline Bytes ImageBlock(std::span<const uint8_t> image, std::size_t k) {
  Bytes b(kBlock, 0xFF);
  for (std::size_t i = 0; i < kBlock && k * kBlock + i < image.size(); ++i) {
    b[i] = image[k * kBlock + i];
  }
  return b;
}

inline uint8_t Sum8(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return uint8_t(s);
}

// Everything the unit received after frame `index`, as one byte string.
inline Bytes BytesAfter(const std::vector<unitsim::ReceivedFrame>& frames, std::size_t index) {
  Bytes out;
  for (std::size_t i = index + 1; i < frames.size(); ++i) {
    out.insert(out.end(), frames[i].bytes.begin(), frames[i].bytes.end());
  }
  return out;
}

inline Bytes WithStopText(Bytes block, std::string_view stop) {
  std::copy(stop.begin(), stop.end(), block.begin());
  return block;
}

inline Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The captions the status bar showed from index `from` on.
inline std::vector<std::string> StatusFrom(SimConsole& s, std::size_t from) {
  const auto& all = s.Ui().StatusTexts();
  return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
}

// "<word> %d%%", or two blanks below 10 %, for every change of floor((sent-1)*100/(L-1)).
inline std::vector<std::string> TransferCaptions(std::string_view word, std::size_t length) {
  std::vector<std::string> out;
  int last = -1;
  for (std::size_t sent = 0; sent < length;) {
    sent = std::min(sent + kBlock, length);
    const int p = length == 1 ? 100 : int((sent - 1) * 100 / (length - 1));
    if (p != last) {
      out.push_back(std::string(word) + (p < 10 ? "  " : " ") + std::to_string(p) + "%");
    }
    last = p;
  }
  return out;
}

}  // namespace ordevan::testing
