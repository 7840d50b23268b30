// Any text through the one-pass S-record reader, whole and in small chunks (with each digit
// decoder in turn), against the plain reference reader of the tests: nothing may crash or
// read out of bounds, neither the chunking nor the decoder may change the outcome, and both
// readers must agree on the fault, its record, the image and the name.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <vector>

#include "ReferenceSRecordReader.h"
#include "imagefiles/SRecordImage.h"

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

bool SameImage(const DataImageRead& a, const DataImageRead& b) {
  if (a.image.has_value() != b.image.has_value()) return false;
  if (!a.image) return true;
  const auto x = a.image->Span(), y = b.image->Span();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)StartsWithSRecord(text);
  const std::size_t smallChunk = 1 + size % 13;

  MemoryTextSource whole(text);
  const DataImageRead read = ReadSRecordImage(whole, kWholeChunk, kBound);
  const HexDecoder decoders[] = {HexDecoder::kTable, HexDecoder::kSse2, HexDecoder::kAvx2};
  MemoryTextSource pieces(text);
  const DataImageRead chunked = ReadSRecordImage(pieces, smallChunk, kBound, decoders[size % 3]);
  Require(read.problem.fault == chunked.problem.fault && read.problem.where == chunked.problem.where);
  Require(SameImage(read, chunked) && read.byteSum == chunked.byteSum && read.name == chunked.name);

  const auto want = testing::ReferenceReadSRecords(text, kBound);
  Require(read.problem.fault == want.fault && read.problem.where == want.record);
  Require(read.image.has_value() == want.image.has_value());
  if (!want.image) return 0;
  const auto bytes = read.image->Span();
  Require(bytes.size() == want.image->size() &&
          std::equal(want.image->begin(), want.image->end(), bytes.begin()));
  Require(read.byteSum == std::accumulate(want.image->begin(), want.image->end(), 0u));
  Require(read.name == want.name);
  return 0;
}
