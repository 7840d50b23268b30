#include <windows.h>

#include "platform/ImageMemory.h"

namespace ordevan::platform {

uint8_t* ReserveImageMemory(std::size_t length) {
  // Committed pages are zero and take physical memory only once they are touched.
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void ReleaseImageMemory(uint8_t* bytes, std::size_t) {
  if (bytes != nullptr) VirtualFree(bytes, 0, MEM_RELEASE);
}

void PrepareImageMemory(uint8_t*, std::size_t, std::size_t) {
  // The pages come on their first touch.
}

}  // namespace ordevan::platform
