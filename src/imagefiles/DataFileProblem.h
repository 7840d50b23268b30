#pragma once
// What kind of data file File Open read, and why it refused one, as data: the readers fill it
// in, the front ends render it (the headless `open` step, the window's status bar). Nothing
// decides from the rendered text.
#include <cstdint>
#include <string>
#include <string_view>

namespace ordevan {

enum class DataFileFormat : uint8_t { kBinary, kIntelHex, kSRecord, kElf };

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

enum class DataFileFault : uint8_t {
  kNone,
  kCannotOpen,       // missing or not readable (`systemError`), or no regular file (0)
  kReadFailed,       // a read error part way (`systemError` when the system gave one)
  kEmpty,
  kTooLarge,         // a binary file longer than the largest image (`value`: its length)
  // Text records (`where`: the record, counted from 1 among the file's records).
  kNotARecord,       // a record that does not start as the format's records do
  kNotHexDigit,
  kShortRecord,      // fewer digits than the record's length or count says
  kLongRecord,       // more characters after the checksum, up to the next blank
  kBadChecksum,
  kUnknownType,      // `value`: the type
  kShortAddressRecord,  // an Intel hex address record with fewer than 2 data bytes
  kCountTooSmall,    // an S-record count too small for its own address and checksum
  kBadCount,         // an S5/S6 count (`value`) that is not the number of data records
                     // before it (`other`)
  // Both (`where`: the record; for ELF the program header, counted from 0 as readelf does).
  kPastBound,        // data at `address` that reaches past the largest image
  kOverlap,          // data at `address` already given by an earlier record or segment
                     // (for ELF: segment `other`)
  kNoData,           // nothing to program
  kEndsAtZero,       // the image would be the single byte at address 0
  // ELF.
  kNotElf,           // the ELF header does not hold
  kNoLoadableSegment,
  kTruncatedHeaders,  // the program headers reach past the end of the file
  kTruncatedSegment,  // a segment's data reaches past the end of the file
  kBadProgramHeaders,  // entries of another size than the class's, or a count kept elsewhere
  // Writing the image file.
  kImageWriteFailed,  // `systemError`
};

struct DataFileProblem {
  DataFileFault fault = DataFileFault::kNone;
  DataFileFormat format = DataFileFormat::kBinary;  // as what the file was being read
  uint64_t where = 0;
  uint64_t address = 0;
  uint64_t value = 0;
  uint64_t other = 0;
  int systemError = 0;

  bool Refused() const { return fault != DataFileFault::kNone; }
};

// The reason for a person, to follow the file's name: "is refused as Motorola S-records:
// record 12: its checksum does not hold". Empty without a fault.
std::string DataFileProblemText(const DataFileProblem& problem);

}  // namespace ordevan
