#pragma once
// The Intel hex file that Read Buffer writes from the unit's buffer: 16-byte data records,
// extended linear address records where the upper address changes, CR LF line ends and
// upper-case digits. The transfer hands each 256-byte READBUFFER reply to the builder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace ordevan {

inline constexpr std::string_view kReadBufferFileName = "corvexa.hex";
inline constexpr std::size_t kReadBufferReplySize = 256;
inline constexpr std::size_t kHexRowBytes = 16;
// The end-of-file record and the empty line after it.
inline constexpr std::string_view kHexEndOfFile = ":00000001FF\r\n\r\n";

// ":10" AAAA "00" + 32 digits + checksum, CR LF.
std::string HexDataRecord(uint32_t rowAddress, std::span<const uint8_t, kHexRowBytes> bytes);
// ":02000004" UUUU + checksum, CR LF.
std::string HexExtendedLinearAddressRecord(uint16_t upper);

class ReadBufferHexBuilder {
 public:
  // The rows are whole: from start with its low four bits cleared through the row holding end.
  ReadBufferHexBuilder(uint32_t start, uint32_t end);

  bool Done() const { return row_ > end_; }
  // Buffer address for the next READBUFFER request.
  uint32_t NextRequestAddress() const { return uint32_t(row_); }

  // Appends the records of the reply's rows up to the end of the range, and reports each change
  // of the progress percentage.
  void AddReply(std::span<const uint8_t, kReadBufferReplySize> reply, std::string& out,
                const std::function<void(int)>& onPercent = {});

 private:
  uint64_t row_;  // 64 bits: the row after 0xFFFFFFF0 must not wrap to 0
  uint32_t start_;
  uint32_t end_;
  bool first_ = true;
  int lastPercent_ = -1;
};

}  // namespace ordevan
