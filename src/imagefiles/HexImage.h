#pragma once
// The Intel hex reader behind File Open: one scan over the text, in large chunks, that checks
// every record, finds the data end address and places the data into the image as it goes, so
// the text is read once. The image is only handed out when the whole text proved valid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "imagefiles/DataFileProblem.h"

namespace ordevan {

// The reader never holds more of one token than this. A valid record needs at most
// 1 + 2 * (5 + 255) = 521 characters, so a longer token starting with ":" is always refused,
// and one starting otherwise ends the records without being read further.
inline constexpr std::size_t kMaxHexTokenLength = 1023;

// No image may be longer than this (end address at most kMaxImageBytes - 1). Every supported
// device is far smaller; the bound keeps a hostile or mistaken file from filling the disk.
inline constexpr std::uint64_t kMaxImageBytes = 64ull * 1024 * 1024;

// Bytes that image addresses no data record covers.
inline constexpr uint8_t kBlankByte = 0xFF;

// How much of the text is read at a time: large enough that reading costs a handful of system
// calls, small enough to stay in the processor's cache while it is scanned, and far below the
// image itself, which is what File Open has to hold.
inline constexpr std::size_t kDefaultHexChunk = 256 * 1024;

// Where the text comes from.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Up to `size` bytes into `dest`; 0 at the end of the text or after a read error.
  virtual std::size_t Read(char* dest, std::size_t size) = 0;
  // A read error is not the end of the text: a file cut short by one must not pass as complete.
  virtual bool Failed() const { return false; }
};

class MemoryTextSource final : public TextSource {
 public:
  explicit MemoryTextSource(std::string_view text) : text_(text) {}
  std::size_t Read(char* dest, std::size_t size) override;

 private:
  std::string_view text_;
};

// Reads an open file descriptor from its current position; the caller keeps ownership.
class FdTextSource final : public TextSource {
 public:
  explicit FdTextSource(int fd) : fd_(fd) {}
  std::size_t Read(char* dest, std::size_t size) override;
  bool Failed() const override { return failed_; }
  // The system's reason for the read error.
  int Error() const { return error_; }

 private:
  int fd_;
  bool failed_ = false;
  int error_ = 0;
};

// Image bytes in memory. Room for the largest image is reserved up front, so the image grows
// without ever being copied; only the part actually written takes memory.
class ImageBytes {
 public:
  explicit ImageBytes(uint64_t capacity = kMaxImageBytes);
  ~ImageBytes();
  ImageBytes(ImageBytes&& other) noexcept;
  ImageBytes& operator=(ImageBytes&& other) noexcept;
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;

  // False when the room could not be had.
  bool Ok() const { return bytes_ != nullptr; }
  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }
  uint64_t Size() const { return size_; }
  uint64_t Capacity() const { return capacity_; }
  std::span<const uint8_t> Span() const { return {bytes_, std::size_t(size_)}; }
  // The caller has written every byte below `size` (at most the capacity).
  void SetSize(uint64_t size) { size_ = size; }
  // The caller is about to write below `end`: the pages up to there (and a little further,
  // more the larger the image grows) are had from the system in one go.
  void Reach(uint64_t end) {
    if (end > prepared_) Prepare(end);
  }

 private:
  void Release();
  void Prepare(uint64_t end);

  uint8_t* bytes_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
  uint64_t prepared_ = 0;
};

enum class HexCheckResult { kValid, kInvalid, kTooLarge };

struct HexCheck {
  HexCheckResult result = HexCheckResult::kInvalid;
  // One past the highest record start seen below which no later record started; 0 for none.
  // The data end address is top - 1.
  uint64_t top = 0;
  // Why the text is not valid: the record and its fault (none while it is valid).
  DataFileProblem problem;
};

struct HexRead {
  // What the text's check says: every record up to the end valid, and top. The check stops as
  // soon as a record starting at or above top would make the image outgrow kMaxImageBytes.
  HexCheck check;
  // Only when the check found the text valid and every data record (types 0x00 and 0x20) fit
  // below kMaxImageBytes: max(top, the highest data byte + 1) bytes, each the data byte the
  // last record for that address gave, kBlankByte where none did.
  std::optional<ImageBytes> image;
  uint32_t byteSum = 0;  // of the image's bytes, modulo 2^32
  // Without an image from a valid text: the data record that reached past the bound (none
  // when the room for the image could not be had at all).
  DataFileProblem lost;
};

// How the scan turns digits into bytes: all give the same result; kFastest is the fastest
// this processor has (AVX2, else SSE2, else the table). The others are there so that each
// one can be tested on any machine that has it.
enum class HexDecoder { kFastest, kTable, kSse2, kAvx2 };
bool HasHexDecoder(HexDecoder decoder);

// The one scan. Records are white-space separated tokens; the records end at the end of the
// text, at a token that does not start with ":", at a record of length 0 and at a type 0x01
// record. `chunk` is how much is read at a time (tests vary it to cut tokens anywhere);
// `maxImageBytes` stands for kMaxImageBytes in what is said above. A decoder the processor
// does not have stands for kFastest.
HexRead ReadHexImage(TextSource& source, std::size_t chunk = kDefaultHexChunk,
                     uint64_t maxImageBytes = kMaxImageBytes,
                     HexDecoder decoder = HexDecoder::kFastest);

}  // namespace ordevan
