#pragma once
// The deterministic stand-ins the build carries until the maker's images are dropped in. Shared
// by the build's image generator and the tests, so both agree on every byte without a file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ordevan::standin {

// Seeds, one per image, so the two stand-ins differ.
inline constexpr uint32_t kApplicationSeed = 0x0A990153;
inline constexpr uint32_t kFpgaSeed = 0x0F9A0182;

// The first bytes say what the file is to anyone who opens an upgrade file left behind.
inline constexpr std::string_view kApplicationMarker = "ORDEVAN STAND-IN APPLICATION IMAGE, NOT FIRMWARE\n";
inline constexpr std::string_view kFpgaMarker = "ORDEVAN STAND-IN FPGA IMAGE, NOT FPGA CODE\n";

// Well mixed, so block sums vary and no run of 0xFF looks like block filling.
constexpr uint8_t Byte(uint32_t seed, uint32_t index) {
  uint32_t x = index * 0x9E3779B1u ^ seed;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return uint8_t(x);
}

// The marker, then the mixed bytes.
constexpr void Fill(uint32_t seed, std::string_view marker, std::span<uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = i < marker.size() ? uint8_t(marker[i]) : Byte(seed, uint32_t(i));
  }
}

}  // namespace ordevan::standin
