/*
 * Builds one image from the loadable segments of an ELF file, each placed at its physical address.
 * ReadElfImage checks the header, the program header table and each segment's place in the file
 * and the image, then sorts the segments and looks for overlaps, and only after that copies data.
 * StartsAsElf uses the same ParseHeader, so recognition and reading agree on what a valid header
 * is. Bytes come through ByteSource, which lets a descriptor and a memory block serve alike.
 */
#include "imagefiles/ElfImage.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imagefiles/FileChecksum.h"
#include "imagefiles/ImageFileIo.h"
#include "imagefiles/TextScan.h"

namespace ordevan {
namespace {

using F = DataFileFault;

// A field as the file holds it, in this processor's byte order.
template <typename T>
T Fix(T value, bool swap) {
  static_assert(std::is_integral_v<T>);
  if (!swap) return value;
  using U = std::make_unsigned_t<T>;
  // Works on an unsigned copy, moving the lowest byte of u into r each round: 0x1234 gives r =
  // 0x34, then 0x3412.
  U u = U(value), r = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    r = U(U(r << 8) | U(u & 0xFF));
    u = U(u >> 8);
  }
  return T(r);
}

struct ElfHeader {
  bool is64 = false;
  bool swap = false;  // the file's byte order is not this processor's
  uint64_t phoff = 0;
  uint32_t phentsize = 0;
  uint32_t phnum = 0;
};

// h.swap must be set before the call, as each field is read through it.
template <class Ehdr>
bool ParseHeaderAs(std::span<const uint8_t> start, uint64_t fileLength, ElfHeader& h) {
  if (start.size() < sizeof(Ehdr) || fileLength < sizeof(Ehdr)) return false;
  Ehdr e;
  // Copied out because the bytes need not be aligned for the struct.
  std::memcpy(&e, start.data(), sizeof e);
  if (Fix(e.e_version, h.swap) != EV_CURRENT || Fix(e.e_ehsize, h.swap) != sizeof(Ehdr)) {
    return false;
  }
  h.phoff = Fix(e.e_phoff, h.swap);
  h.phentsize = Fix(e.e_phentsize, h.swap);
  h.phnum = Fix(e.e_phnum, h.swap);
  return true;
}

bool ParseHeader(std::span<const uint8_t> start, uint64_t fileLength, ElfHeader& h) {
  if (start.size() < EI_NIDENT || std::memcmp(start.data(), ELFMAG, SELFMAG) != 0) return false;
  if (start[EI_VERSION] != EV_CURRENT) return false;
  const uint8_t order = start[EI_DATA];
  if (order != ELFDATA2LSB && order != ELFDATA2MSB) return false;
  // Swaps when exactly one of the file and the processor is big-endian.
  h.swap = (order == ELFDATA2MSB) != (std::endian::native == std::endian::big);
  switch (start[EI_CLASS]) {
    case ELFCLASS32:
      h.is64 = false;
      return ParseHeaderAs<Elf32_Ehdr>(start, fileLength, h);
    case ELFCLASS64:
      h.is64 = true;
      return ParseHeaderAs<Elf64_Ehdr>(start, fileLength, h);
    default:
      return false;
  }
}

// A loadable segment with data: program header `index` puts `size` bytes from `offset` at
// `address`.
struct Load {
  uint64_t index, address, offset, size;
};

template <class Phdr>
Load LoadOf(const uint8_t* entry, uint64_t index, bool swap, bool& loadable) {
  Phdr p;
  std::memcpy(&p, entry, sizeof p);
  // The size in the file decides, not the size in memory: a segment that is only zero-filled at
  // load time has no bytes to place.
  loadable = Fix(p.p_type, swap) == PT_LOAD && Fix(p.p_filesz, swap) > 0;
  return {index, uint64_t(Fix(p.p_paddr, swap)), uint64_t(Fix(p.p_offset, swap)),
          uint64_t(Fix(p.p_filesz, swap))};
}

DataImageRead Refused(F fault, uint64_t where = 0, uint64_t address = 0, uint64_t other = 0,
                      int error = 0) {
  DataImageRead read;
  read.problem.fault = fault;
  read.problem.format = DataFileFormat::kElf;
  read.problem.where = where;
  read.problem.address = address;
  read.problem.other = other;
  read.problem.systemError = error;
  return read;
}

}  // namespace

bool MemoryByteSource::ReadAt(uint64_t offset, void* dest, std::size_t size) {
  // Compared by subtraction, since offset + size could wrap around and pass.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  std::memcpy(dest, bytes_.data() + offset, size);
  return true;
}

bool FdByteSource::ReadAt(uint64_t offset, void* dest, std::size_t size) {
  const long long got = ReadFullyAt(fd_, dest, size, offset);
  if (got == static_cast<long long>(size)) return true;
  // A read that came up short without a system error leaves 0 here.
  error_ = got < 0 ? errno : 0;
  return false;
}

bool StartsAsElf(std::span<const uint8_t> start, uint64_t fileLength) {
  ElfHeader h;
  return ParseHeader(start, fileLength, h);
}

DataImageRead ReadElfImage(ByteSource& source, uint64_t maxImageBytes) {
  const uint64_t size = source.Size();
  uint8_t start[sizeof(Elf64_Ehdr)] = {};
  // A file shorter than the 64-bit header is read as far as it goes; ParseHeader then holds `head`
  // against the header of the file's own class, 52 bytes for 32-bit and 64 for 64-bit.
  const std::size_t head = std::size_t(std::min<uint64_t>(size, sizeof start));
  if (!source.ReadAt(0, start, head)) return Refused(F::kReadFailed, 0, 0, 0, source.Error());
  ElfHeader h;
  if (!ParseHeader({start, head}, size, h)) return Refused(F::kNotElf);
  // Beyond 0xFFFF entries the count lives in the first section header, which is not read.
  if (h.phnum == PN_XNUM) return Refused(F::kBadProgramHeaders);
  if (h.phnum == 0) return Refused(F::kNoLoadableSegment);
  const std::size_t entrySize = h.is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (h.phentsize != entrySize) return Refused(F::kBadProgramHeaders);
  // With PN_XNUM ruled out there are at most 65534 entries of 56 bytes, so the table stays near
  // 3.5 MiB.
  const uint64_t table = uint64_t(h.phnum) * entrySize;
  if (h.phoff > size || table > size - h.phoff) return Refused(F::kTruncatedHeaders);
  std::vector<uint8_t> entries(static_cast<std::size_t>(table));
  if (!source.ReadAt(h.phoff, entries.data(), entries.size())) {
    return Refused(F::kReadFailed, 0, 0, 0, source.Error());
  }

  std::vector<Load> loads;
  for (uint64_t i = 0; i < h.phnum; ++i) {
    bool loadable = false;
    const uint8_t* entry = entries.data() + i * entrySize;
    const Load load = h.is64 ? LoadOf<Elf64_Phdr>(entry, i, h.swap, loadable)
                             : LoadOf<Elf32_Phdr>(entry, i, h.swap, loadable);
    if (!loadable) continue;
    if (load.offset > size || load.size > size - load.offset) {
      return Refused(F::kTruncatedSegment, i);
    }
    if (load.address >= maxImageBytes || load.size > maxImageBytes - load.address) {
      return Refused(F::kPastBound, i, load.address);
    }
    loads.push_back(load);
  }
  if (loads.empty()) return Refused(F::kNoLoadableSegment);
  std::stable_sort(loads.begin(), loads.end(),
                   [](const Load& a, const Load& b) { return a.address < b.address; });
  // In address order any overlap shows against the segment that reaches highest so far.
  const Load* highest = &loads.front();
  for (std::size_t i = 1; i < loads.size(); ++i) {
    if (loads[i].address < highest->address + highest->size) {
      // The header that comes later in the file is named as the one at fault. If header 2 covers 0
      // to 0x1FF and header 0 starts at 0x100, the problem names header 2, address 0x100 and
      // header 0.
      return Refused(F::kOverlap, std::max(loads[i].index, highest->index), loads[i].address,
                     std::min(loads[i].index, highest->index));
    }
    if (loads[i].address + loads[i].size > highest->address + highest->size) highest = &loads[i];
  }
  const uint64_t end = highest->address + highest->size;
  // A single byte at address 0 would give the inclusive end 0, which ConvertHexToImage refuses for
  // Intel hex too.
  if (end == 1) return Refused(F::kEndsAtZero);

  textscan::ImageBuilder image(maxImageBytes);
  for (const Load& load : loads) {
    uint8_t* room = image.RoomAt(load.address, load.size);
    // The bounds were checked above, so a missing room is reported as lack of memory.
    if (room == nullptr) return Refused(F::kReadFailed, load.index, 0, 0, ENOMEM);
    if (!source.ReadAt(load.offset, room, std::size_t(load.size))) {
      return Refused(F::kReadFailed, load.index, 0, 0, source.Error());
    }
    image.Took(load.size, ByteSum({room, std::size_t(load.size)}));
  }
  DataImageRead read;
  read.problem.format = DataFileFormat::kElf;
  read.image = image.Finish(0, read.byteSum);
  return read;
}

}  // namespace ordevan
