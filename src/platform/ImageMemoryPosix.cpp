#include <sys/mman.h>
#include <unistd.h>

#include "platform/ImageMemory.h"

namespace ordevan::platform {

uint8_t* ReserveImageMemory(std::size_t length) {
  // A private anonymous mapping of ordinary pages. Not marked for huge pages: where the system
  // compacts memory for them on the fault (its default for marked memory), a fresh image
  // after another program took several times as long, all of it in the kernel; the pages are
  // prepared in batches instead (PrepareImageMemory).
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void ReleaseImageMemory(uint8_t* bytes, std::size_t length) {
  if (bytes != nullptr) ::munmap(bytes, length);
}

void PrepareImageMemory(uint8_t* bytes, std::size_t offset, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  const std::size_t from = offset / page * page;
  const std::size_t to = (offset + length + page - 1) / page * page;
  // Older kernels refuse the advice; their pages come on the first write.
  if (to > from) ::madvise(bytes + from, to - from, MADV_POPULATE_WRITE);
#else
  (void)bytes;
  (void)offset;
  (void)length;
#endif
}

}  // namespace ordevan::platform
