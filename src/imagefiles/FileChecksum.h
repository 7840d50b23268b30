#pragma once
// The file checksum: the 16-bit sum of the image bytes over the data range, with every address
// at or past the image's end counting as 0xFF.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "console/ImageFileSink.h"

namespace ordevan {

// Sums the next `count` bytes of the image, front to back, into `sum` (modulo 2^32); false on
// a read error.
using NextImageBytes = std::function<bool(uint64_t count, uint32_t& sum)>;

// The walk over the address space in 16-byte blocks from 0 up to the block holding `end`,
// summing the addresses start..end. `next` is asked for the image bytes from `start` on, in
// order; `onPercent` hears every change of the progress percentage, in order. Never wraps
// past 0xFFFFFFFF. Nothing on a read error.
std::optional<uint16_t> WalkChecksum(uint64_t imageLength, uint32_t start, uint32_t end,
                                     const NextImageBytes& next,
                                     const std::function<void(int)>& onPercent);

// The same over an image in memory.
std::optional<uint16_t> ImageChecksum(std::span<const uint8_t> image, uint32_t start,
                                      uint32_t end,
                                      const std::function<void(int)>& onPercent = {});

// Sum of the bytes modulo 2^32, fast.
uint32_t ByteSum(std::span<const uint8_t> bytes);

// Recomputes the file checksum and the checksum range from the image file and the address
// texts, logging "File Checksum.." and, on a bad text, "Error : Start Address", "Error : End
// Address" or "Error : Address". True only when the computation completed; false too when the
// image file could not be read, which logs nothing and leaves the checksum 0 and the range
// cleared, for the caller to report.
bool ComputeFileChecksum(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);
// The same over a range that was parsed already: its texts are not read again.
bool ComputeFileChecksum(ImageState& state, DataRange range, ImageFileSink& sink);

}  // namespace ordevan
