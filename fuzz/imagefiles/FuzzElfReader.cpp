// Any bytes through the ELF reader: nothing may crash or read out of bounds, whatever the
// headers claim; an image comes only from a valid header, stays within the bound, and its
// sum is the sum of its bytes.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <span>

#include "imagefiles/ElfImage.h"

using namespace ordevan;

namespace {

constexpr uint64_t kBound = 1 << 18;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const bool valid = StartsAsElf(bytes, size);
  MemoryByteSource source(bytes);
  const DataImageRead read = ReadElfImage(source, kBound);
  Require(read.problem.Refused() != read.image.has_value());
  if (!read.image) return 0;
  Require(valid);
  const auto image = read.image->Span();
  Require(image.size() > 1 && image.size() <= kBound);
  Require(read.byteSum == std::accumulate(image.begin(), image.end(), 0u));
  return 0;
}
