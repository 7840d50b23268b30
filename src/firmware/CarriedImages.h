#pragma once
// The application firmware and the FPGA code this console installs into the unit. Both are
// compiled into the core from resources/ at build time, so every front end carries them; the
// console never looks inside them.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ordevan {

inline constexpr std::size_t kApplicationImageSize = 260840;
inline constexpr std::size_t kFpgaImageSize = 149554;

std::span<const uint8_t> ApplicationImage();
std::span<const uint8_t> FpgaImage();

// True while the build carries the deterministic stand-in instead of the maker's image.
bool ApplicationImageIsStandIn();
bool FpgaImageIsStandIn();

}  // namespace ordevan
