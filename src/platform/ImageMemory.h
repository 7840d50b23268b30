#pragma once
// Zeroed memory for a whole data image, taken from the system in pages: address space only
// until a page is written, so a 64 MiB ceiling costs nothing for a small image.
#include <cstddef>
#include <cstdint>

namespace ordevan::platform {

// nullptr when the system has no room.
uint8_t* ReserveImageMemory(std::size_t length);
void ReleaseImageMemory(uint8_t* bytes, std::size_t length);

// Has the system put pages behind [offset, offset + length) of the memory before they are
// written: many pages in one call instead of one fault each. Only a hint; where the system
// cannot, the pages come on first touch as before.
void PrepareImageMemory(uint8_t* bytes, std::size_t offset, std::size_t length);

}  // namespace ordevan::platform
