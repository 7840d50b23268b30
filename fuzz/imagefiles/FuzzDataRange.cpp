// The data range texts as typed: "start\nend" through ParseDataRange, the address text
// conversion and the checksum walk over a small image.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"

using namespace ordevan;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

class QuietSink final : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Only the first newline splits the input, so a later one stays in the end text. Without one,
  // the whole input is the start text and the end is empty, which must be refused.
  const std::size_t cut = input.find('\n');
  const std::string startText(input.substr(0, cut));
  const std::string endText(cut == std::string_view::npos ? "" : input.substr(cut + 1));

  ImageState state;
  DataInformationTexts texts{startText, endText, ""};
  QuietSink sink;
  const bool ok = ParseDataRange(state, texts, sink);
  const auto start = AddressTextToNumber(startText);
  const auto end = AddressTextToNumber(endText);
  Require(ok == (!startText.empty() && !endText.empty() && start && end && *start < *end));
  if (ok) {
    // An accepted range has its texts rewritten in place to eight characters, still naming the
    // same addresses.
    Require(texts.startAddress.size() == 8 && texts.endAddress.size() == 8);
    Require(AddressTextToNumber(texts.startAddress) == start);
    Require(AddressTextToNumber(texts.endAddress) == end);
  }

  // The extra byte leaves room for an odd last digit and keeps the buffer non-empty for empty
  // text.
  std::vector<uint8_t> bytes(startText.size() / 2 + 1);
  if (HexTextToBytes(startText, startText.size(), bytes)) Require(startText.size() % 2 == 0);

  if (start && end && *start <= *end) {
    // The walk against the sum it stands for: image bytes in range plus 0xFF for the rest.
    const std::vector<uint8_t> image(data, data + size);
    uint32_t expected = 0;
    for (uint64_t a = *start; a <= *end && a < image.size(); ++a) expected += image[a];
    const uint64_t blankFrom = std::max<uint64_t>(*start, image.size());
    // With a 4-byte image and range 2 to 9, blankFrom is 4 and six blanks add 6 * 0xFF. Masking
    // the count keeps the product within 32 bits without changing the sum's low 16 bits, the only
    // ones compared.
    if (blankFrom <= *end) expected += uint32_t((*end - blankFrom + 1) & 0xFFFF) * 0xFF;
    // Starting below zero lets a first report of 0 percent pass; repeats and steps back abort.
    int last = -1;
    const auto sum = ImageChecksum(image, *start, *end, [&](int percent) {
      Require(percent > last && percent <= 100);
      last = percent;
    });
    Require(sum == uint16_t(expected));
  }
  return 0;
}
