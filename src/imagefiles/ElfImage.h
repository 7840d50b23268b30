#pragma once
// The ELF reader behind File Open: the loadable segments of a linker's output, placed at their
// physical addresses, as a production programmer places them. A pure function of the file's
// bytes, which it reads where it needs them (the segments straight into the image).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "imagefiles/HexImage.h"
#include "imagefiles/SRecordImage.h"

namespace ordevan {

// Bytes read by their offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // All `size` bytes from `offset` on, or false (then Error() may tell the system's reason).
  virtual bool ReadAt(uint64_t offset, void* dest, std::size_t size) = 0;
  virtual int Error() const { return 0; }
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* dest, std::size_t size) override;

 private:
  std::span<const uint8_t> bytes_;
};

// An open file of the given length; the caller keeps the descriptor.
class FdByteSource final : public ByteSource {
 public:
  FdByteSource(int fd, uint64_t length) : fd_(fd), length_(length) {}
  uint64_t Size() const override { return length_; }
  bool ReadAt(uint64_t offset, void* dest, std::size_t size) override;
  int Error() const override { return error_; }

 private:
  int fd_;
  uint64_t length_;
  int error_ = 0;
};

// Whether `start` (the first bytes of a file of `fileLength` bytes) is a valid ELF header:
// the magic, class 32 or 64 bits, either byte order, version 1 in the identification and in
// the header, the header's size that of its class, and the file at least that long.
bool StartsAsElf(std::span<const uint8_t> start, uint64_t fileLength);

// Every PT_LOAD program header with a file size places p_filesz bytes from p_offset at
// p_paddr; p_memsz beyond p_filesz is no data, and the section headers are not read. The
// image runs from address 0 to the highest byte placed, kBlankByte between. Refused, naming
// the program header (counted from 0): program headers of another size or cut off by the end
// of the file, no loadable segment with data, a segment whose data lies past the end of the
// file or reaches past `maxImageBytes`, two segments over the same address, an image of the
// one byte at address 0.
DataImageRead ReadElfImage(ByteSource& source, uint64_t maxImageBytes = kMaxImageBytes);

}  // namespace ordevan
