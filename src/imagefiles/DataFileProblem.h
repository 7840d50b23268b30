#pragma once
// What kind of data file File Open read, and why it refused one, as data: the readers fill it
// in, the front ends render it (the headless `open` step, the window's status bar). Nothing
// decides from the rendered text.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/DataFileFault.h"

namespace ordevan {

// How File Open reads the chosen file: by what it holds, or as the raw image it may be even
// when it looks like one of the formats.
enum class DataFileReading : uint8_t { kByContent, kBinary };

// What the operator chose in File Open.
struct DataFileChoice {
  std::string path;
  DataFileReading reading = DataFileReading::kByContent;
};

// Stable names for records and JSON: "binary", "intel-hex", "s-record", "elf".
std::string_view DataFileFormatName(DataFileFormat format);
// For people: "a binary image", "Intel hex", "Motorola S-records", "ELF".
std::string_view DataFileFormatTitle(DataFileFormat format);

// The reason for a person, to follow the file's name: "is refused as Motorola S-records:
// record 12: its checksum does not hold". Empty without a fault.
std::string DataFileProblemText(const DataFileProblem& problem);

}  // namespace ordevan
