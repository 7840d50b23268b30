// Any text through the one-pass hex reader, whole and in small chunks (with each digit
// decoder in turn), against the plain reference reader of the tests: nothing may crash or
// read out of bounds, neither the chunking nor the decoder may change the outcome, and both
// readers must agree on the check, top and the image.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <vector>

#include "ReferenceHexReader.h"
#include "imagefiles/HexImage.h"

using namespace ordevan;

namespace {

// Small enough to keep each run fast and to be reached by short inputs; the real bound is
// tested elsewhere.
constexpr uint64_t kBound = 1 << 18;
// Larger than any input the fuzzer makes, so this reader sees the text in one piece.
constexpr std::size_t kWholeChunk = 8192;

void Require(bool condition) {
  if (!condition) std::abort();
}

HexCheckResult Expected(testing::ReferenceHexResult::Check c) {
  using Check = testing::ReferenceHexResult::Check;
  return c == Check::kValid      ? HexCheckResult::kValid
         : c == Check::kTooLarge ? HexCheckResult::kTooLarge
                                 : HexCheckResult::kInvalid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t smallChunk = 1 + size % 13;

  MemoryTextSource whole(text);
  const HexRead read = ReadHexImage(whole, kWholeChunk, kBound);
  // The pieces read with another of the decoders, in turn.
  const HexDecoder decoders[] = {HexDecoder::kTable, HexDecoder::kSse2, HexDecoder::kAvx2};
  MemoryTextSource pieces(text);
  const HexRead chunked = ReadHexImage(pieces, smallChunk, kBound, decoders[size % 3]);
  Require(read.check.result == chunked.check.result && read.check.top == chunked.check.top);
  Require(read.image.has_value() == chunked.image.has_value());
  if (read.image) {
    Require(read.image->Size() == chunked.image->Size());
    Require(std::equal(read.image->Span().begin(), read.image->Span().end(),
                       chunked.image->Span().begin()));
    Require(read.byteSum == chunked.byteSum);
  }

  const auto want = testing::ReferenceReadHex(text, kBound);
  Require(read.check.result == Expected(want.check));
  if (read.check.result == HexCheckResult::kInvalid) return 0;
  Require(read.check.top == want.top);
  Require(read.image.has_value() == want.image.has_value());
  if (!want.image) return 0;
  Require(read.image->Size() == want.image->size());
  Require(std::equal(want.image->begin(), want.image->end(), read.image->Span().begin()));
  Require(read.byteSum == std::accumulate(want.image->begin(), want.image->end(), 0u));
  return 0;
}
