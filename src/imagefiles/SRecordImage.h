#pragma once
// The Motorola S-record reader behind File Open: like the Intel hex reader, one scan over the
// text in large chunks that checks every record and places the data into the image as it
// goes. A pure function of the text: the caller writes the image file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imagefiles/DataFileProblem.h"
#include "imagefiles/HexImage.h"

namespace ordevan {

// What a data file reader other than the Intel hex one produced.
struct DataImageRead {
  DataFileProblem problem;  // fault kNone when the file was read whole and is valid
  // Only when valid: bytes 0 .. the highest data byte, kBlankByte where no data was given.
  std::optional<ImageBytes> image;
  uint32_t byteSum = 0;  // of the image's bytes, modulo 2^32
  std::string name;      // the S0 header's data, trailing NULs dropped
};

// The longest S-record: "S", its type, then count, up to 4 address bytes, data and checksum
// as pairs of digits, the count covering up to 255 of them.
inline constexpr std::size_t kLongestSRecord = 2 + 2 * (1 + 255);

// Whether `start` (the first bytes of a file) begins with a valid S-record: "S", a type 0-9
// other than 4, a count long enough for its address, that many pairs of hexadecimal digits,
// a checksum that holds, and a blank or the end of the file after it.
bool StartsWithSRecord(std::string_view start);

// The one scan. Records are white-space separated tokens. S1, S2 and S3 place their data at
// their 16-, 24- and 32-bit address; S5 and S6 must count the data records before them
// (modulo their width); S7, S8 and S9 end the records, as does the end of the text. S0 gives
// the name (the first S0 only). Refused, with the record counted from 1: a token that is no
// S-record, type S4, a stray character, a record cut short or running on, a bad checksum or
// count, data over data an earlier record gave, data past `maxImageBytes`, no data at all, an
// image of the one byte at address 0. A decoder the processor does not have stands for
// kFastest.
DataImageRead ReadSRecordImage(TextSource& source, std::size_t chunk = kDefaultHexChunk,
                               uint64_t maxImageBytes = kMaxImageBytes,
                               HexDecoder decoder = HexDecoder::kFastest);

}  // namespace ordevan
