// Any text through both passes of the hex reader, whole and in small chunks: nothing may crash
// or read out of bounds, and the chunking must never change the outcome.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imagefiles/HexImage.h"

using namespace ordevan;

namespace {

// Keeps each run fast; the bound itself is tested elsewhere.
constexpr uint64_t kLargestImageConverted = 1 << 16;
// Larger than any input the fuzzer makes, so this reader sees the text in one piece.
constexpr std::size_t kWholeChunk = 8192;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t smallChunk = 1 + size % 13;

  MemoryTextSource whole(text);
  const HexCheck check = CheckHexText(whole, kWholeChunk);
  MemoryTextSource pieces(text);
  const HexCheck chunked = CheckHexText(pieces, smallChunk);
  Require(check.result == chunked.result && check.top == chunked.top);
  if (check.result == HexCheckResult::kTooLarge) Require(check.top > kMaxImageBytes);
  if (check.result != HexCheckResult::kValid || check.top == 0 ||
      check.top > kLargestImageConverted) {
    return 0;
  }
  Require(check.top <= kMaxImageBytes);

  const uint32_t end = uint32_t(check.top - 1);
  MemoryTextSource first(text);
  const auto image = ConvertHexText(first, end, kWholeChunk);
  MemoryTextSource second(text);
  const auto again = ConvertHexText(second, end, smallChunk);
  Require(image.has_value() == again.has_value());
  // The check validated every record the conversion reads, so it cannot fail now.
  Require(image.has_value());
  Require(*image == *again);
  // Only records starting below top reach past it, by less than one record.
  Require(image->size() >= check.top && image->size() < check.top + 256);
  return 0;
}
