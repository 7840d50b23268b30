/*
 * Turns a description of segments into the bytes of an ELF executable, so tests need no prepared
 * files. A test fills an ElfLayout; MakeElf writes the ELF header, one program header per segment
 * and then the data, passing numbers through ElfBytes for the byte order. File offsets are worked
 * out before the data is appended, so both loops over the segments must keep the same order.
 */
#pragma once
// ELF files built byte by byte for the tests: either class, either byte order, program headers
// as given, segment data laid out behind them.
#include <elf.h>

#include <cstdint>
#include <vector>

namespace ordevan::testing {

// The size of data becomes the file size, so empty data with extraMemory describes a memory-only
// segment.
struct ElfSegment {
  uint32_t type = PT_LOAD;
  uint64_t paddr = 0;
  uint64_t vaddr = 0;
  std::vector<uint8_t> data;
  uint64_t extraMemory = 0;  // p_memsz beyond the data
};

struct ElfLayout {
  bool is64 = false;
  bool bigEndian = false;
  std::vector<ElfSegment> segments;
  // Deliberate faults.
  int phentsizeDelta = 0;
  bool extendedCount = false;  // e_phnum PN_XNUM
};

class ElfBytes {
 public:
  explicit ElfBytes(bool bigEndian) : big_(bigEndian) {}
  void Put(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // Put(0x0102, 2) gives 01 02 in big-endian order and 02 01 in little-endian.
      const int shift = 8 * (big_ ? bytes - 1 - i : i);
      out.push_back(uint8_t(value >> shift));
    }
  }
  std::vector<uint8_t> out;

 private:
  bool big_;
};

inline std::vector<uint8_t> MakeElf(const ElfLayout& l) {
  const int word = l.is64 ? 8 : 4;
  const uint64_t ehsize = l.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  const uint64_t phentsize = l.is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  const uint64_t phnum = l.segments.size();
  ElfBytes e(l.bigEndian);
  const uint8_t ident[EI_NIDENT] = {ELFMAG0,    ELFMAG1,
                                    ELFMAG2,    ELFMAG3,
                                    uint8_t(l.is64 ? ELFCLASS64 : ELFCLASS32),
                                    uint8_t(l.bigEndian ? ELFDATA2MSB : ELFDATA2LSB),
                                    EV_CURRENT};
  e.out.assign(ident, ident + EI_NIDENT);
  e.Put(ET_EXEC, 2);
  e.Put(EM_ARM, 2);
  e.Put(EV_CURRENT, 4);
  e.Put(0, word);                      // entry
  e.Put(phnum ? ehsize : 0, word);     // phoff
  e.Put(0, word);                      // shoff
  e.Put(0, 4);                         // flags
  e.Put(ehsize, 2);
  // Added as signed numbers, so a negative delta works too.
  e.Put(uint64_t(int64_t(phentsize) + l.phentsizeDelta), 2);
  // PN_XNUM refers the reader to the first section header for the count, and this file has none.
  e.Put(l.extendedCount ? PN_XNUM : phnum, 2);
  e.Put(0, 2);  // shentsize
  e.Put(0, 2);  // shnum
  e.Put(0, 2);  // shstrndx
  uint64_t offset = ehsize + phnum * phentsize;
  for (const ElfSegment& s : l.segments) {
    const uint64_t filesz = s.data.size(), memsz = filesz + s.extraMemory;
    e.Put(s.type, 4);
    // The flags follow the type in the 64-bit layout but the memory size in the 32-bit one.
    if (l.is64) e.Put(PF_R, 4);
    e.Put(offset, word);
    e.Put(s.vaddr, word);
    e.Put(s.paddr, word);
    e.Put(filesz, word);
    e.Put(memsz, word);
    if (!l.is64) e.Put(PF_R, 4);
    e.Put(1, word);  // align
    offset += filesz;
  }
  for (const ElfSegment& s : l.segments) e.out.insert(e.out.end(), s.data.begin(), s.data.end());
  return e.out;
}

}  // namespace ordevan::testing
