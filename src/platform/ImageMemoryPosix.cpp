#include <sys/mman.h>

#include "platform/ImageMemory.h"

namespace ordevan::platform {

uint8_t* ReserveImageMemory(std::size_t length) {
  // A private anonymous mapping, placed on a huge page boundary and marked for huge pages
  // where the system has them: a few faults of 2 MiB each fill a large image instead of one
  // fault per 4 KiB, which would cost about as much as the whole scan of the text.
  constexpr std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t reserved = length + kHugePage;
  void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* raw = static_cast<uint8_t*>(p);
  auto* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
  if (aligned > raw) ::munmap(raw, std::size_t(aligned - raw));
  const std::size_t tail = std::size_t(raw + reserved - (aligned + length));
  if (tail > 0) ::munmap(aligned + length, tail);
#ifdef MADV_HUGEPAGE
  if (length >= kHugePage) ::madvise(aligned, length, MADV_HUGEPAGE);  // only a hint
#endif
  return aligned;
}

void ReleaseImageMemory(uint8_t* bytes, std::size_t length) {
  if (bytes != nullptr) ::munmap(bytes, length);
}

}  // namespace ordevan::platform
