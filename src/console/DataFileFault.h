#pragma once
// What kind of data file File Open read, and why it refused one, as plain values: the image's
// state keeps them (console/UnitState.h); the readers and their texts are imagefiles/.
#include <cstdint>

namespace ordevan {

enum class DataFileFormat : uint8_t { kBinary, kIntelHex, kSRecord, kElf };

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

}  // namespace ordevan
