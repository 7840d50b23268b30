#pragma once
// The Intel hex reader behind File Open: a window over text that arrives in chunks, the
// record decoder, and the two passes over the text (the check that finds the data end address,
// and the conversion into the image bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Reads an open stream from its current position; the caller keeps ownership.
class FileTextSource final : public TextSource {
 public:
  explicit FileTextSource(std::FILE* file) : file_(file) {}
  std::size_t Read(char* dest, std::size_t size) override;
  bool Failed() const override;

 private:
  std::FILE* file_;
};

// The text as a window over a buffer refilled in chunks: white space (blank, tab, CR, LF, VT,
// FF) separates the tokens, and a record is parsed straight from the window.
class HexTextWindow {
 public:
  static constexpr std::size_t kDefaultChunk = 256 * 1024;
  explicit HexTextWindow(TextSource& source, std::size_t chunk = kDefaultChunk);

  // Moves past white space; false at the end of the text.
  bool SkipSpace();
  // Makes at least n characters visible from the current one, fewer only at the end of the
  // text (n at most kMaxHexTokenLength). Returns how many are visible.
  std::size_t Ensure(std::size_t n);
  const char* Data() const { return buffer_.data() + pos_; }
  void Advance(std::size_t n) { pos_ += n; }
  bool Failed() const { return failed_; }

 private:
  bool Refill();

  TextSource& source_;
  std::vector<char> buffer_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

enum class HexStepKind {
  kRecord,   // a record other than end of file
  kEnd,      // end of the text, a token not starting with ":", a length of 0, or type 0x01
  kInvalid,  // checksum, non-hexadecimal character, wrong token length, unknown type, read error
};

struct HexStep {
  HexStepKind kind = HexStepKind::kEnd;
  uint8_t type = 0;
  uint8_t length = 0;          // data bytes
  uint64_t linear = 0;         // linear address of the record
  const uint8_t* data = nullptr;  // `length` bytes, valid until the next call
};

// Records in order, with the extended address state carried from record to record.
class HexRecordReader {
 public:
  explicit HexRecordReader(TextSource& source, std::size_t chunk = HexTextWindow::kDefaultChunk)
      : text_(source, chunk) {}
  HexStep Next();

 private:
  HexTextWindow text_;
  uint64_t base_ = 0;        // added to the address field of every record
  uint8_t bytes_[5 + 255]{};  // length, address (2), type, data, checksum
};

enum class HexCheckResult { kValid, kInvalid, kTooLarge };

struct HexCheck {
  HexCheckResult result = HexCheckResult::kInvalid;
  // One past the highest record start seen below which no later record started; 0 for none.
  // The data end address is top - 1.
  uint64_t top = 0;
};

// The first pass: validates the records up to the end and finds top. Stops as soon as the
// image would outgrow kMaxImageBytes.
HexCheck CheckHexText(TextSource& source, std::size_t chunk = HexTextWindow::kDefaultChunk);

// The second pass: dataEndAddress + 1 bytes of kBlankByte, then the bytes of every data record
// (types 0x00 and 0x20) at their linear address; a record reaching past the end extends the
// image. Nothing on any record error, or when the image would outgrow kMaxImageBytes.
std::optional<std::vector<uint8_t>> ConvertHexText(
    TextSource& source, uint32_t dataEndAddress,
    std::size_t chunk = HexTextWindow::kDefaultChunk);

}  // namespace ordevan
