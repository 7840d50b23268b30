/*
 * Puts the reason a data file was refused into words, as a clause that follows the file's name,
 * and gives each format its fixed name and title. DataFileProblemText hands the problem to Reason,
 * which chooses the sentence by fault and fills it from the fields that fault uses. Small helpers
 * render the parts: addresses, the image bound, the system's reason, the place in the file and the
 * record type.
 */
#include "imagefiles/DataFileProblem.h"

#include <cstdio>
#include <cstring>

#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"

namespace ordevan {

std::string_view DataFileFormatName(DataFileFormat format) {
  switch (format) {
    case DataFileFormat::kBinary: return "binary";
    case DataFileFormat::kIntelHex: return "intel-hex";
    case DataFileFormat::kSRecord: return "s-record";
    case DataFileFormat::kElf: return "elf";
  }
  // The switch has no default label, so a compiler that checks enum switches can point out a
  // format added later. This return serves values outside the enumeration.
  return "binary";
}

std::string_view DataFileFormatTitle(DataFileFormat format) {
  switch (format) {
    case DataFileFormat::kBinary: return "a binary image";
    case DataFileFormat::kIntelHex: return "Intel hex";
    case DataFileFormat::kSRecord: return "Motorola S-records";
    case DataFileFormat::kElf: return "ELF";
  }
  return "a binary image";
}

namespace {

// Addresses from a 64-bit ELF file may not fit in 32 bits. Those are printed with as many digits
// as they need, 0x100000000 as "100000000", the others with eight digits.
std::string Address(uint64_t a) {
  if (a > 0xFFFFFFFFu) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(a));
    return text;
  }
  return AddressToText(uint32_t(a));
}

// Both figures are derived from kMaxImageBytes, so the text follows a change of the bound. The
// last address is inclusive, hence the - 1.
std::string Bound() {
  return "the largest image of " + std::to_string(kMaxImageBytes >> 20) + " MiB (addresses " +
         Address(0) + " to " + Address(kMaxImageBytes - 1) + ")";
}

// Error 0 means that the system gave no reason; strerror(0) would add a text that speaks of
// success.
std::string SystemReason(int error) {
  return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

// "record 12" or, in an ELF file, "program header 3".
std::string Where(const DataFileProblem& p) {
  if (p.format == DataFileFormat::kElf) return "program header " + std::to_string(p.where);
  return "record " + std::to_string(p.where);
}

// An S-record type is shown as S and its number, 4 as "S4"; other types as two hexadecimal digits,
// 4 as "04". The longest text, S with 20 digits, fits the buffer.
std::string TypeText(const DataFileProblem& p) {
  char text[24];
  if (p.format == DataFileFormat::kSRecord) {
    std::snprintf(text, sizeof text, "S%llu", static_cast<unsigned long long>(p.value));
  } else {
    std::snprintf(text, sizeof text, "%02X", unsigned(p.value & 0xFF));
  }
  return text;
}

std::string Reason(const DataFileProblem& p) {
  using F = DataFileFault;
  // Faults that need no format in their text are answered here. The rest, and kTooLarge, go on to
  // the second switch.
  switch (p.fault) {
    case F::kNone: return {};
    case F::kCannotOpen:
      if (p.systemError == 0) return "cannot be opened: it is not a regular file";
      return "cannot be opened" + SystemReason(p.systemError);
    case F::kReadFailed: return "could not be read" + SystemReason(p.systemError);
    case F::kEmpty: return "is empty";
    case F::kTooLarge: break;
    case F::kImageWriteFailed: return "could not be written into the image file" +
                                      SystemReason(p.systemError);
    default: break;
  }
  const std::string as = "is refused as " + std::string(DataFileFormatTitle(p.format)) + ": ";
  switch (p.fault) {
    case F::kTooLarge:
      return "is " + std::to_string(p.value) + " bytes long, more than " + Bound();
    case F::kNotARecord:
      return as + Where(p) + " is no " +
             (p.format == DataFileFormat::kSRecord ? "S-record" : "record");
    case F::kNotHexDigit:
      return as + Where(p) + " holds a character that is not a hexadecimal digit";
    case F::kShortRecord: return as + Where(p) + " is shorter than its length says";
    case F::kLongRecord: return as + Where(p) + " goes on after its checksum";
    case F::kBadChecksum: return as + Where(p) + ": its checksum does not hold";
    case F::kUnknownType: return as + Where(p) + " has the unknown type " + TypeText(p);
    case F::kShortAddressRecord:
      return as + Where(p) + " is an address record with fewer than 2 data bytes";
    case F::kCountTooSmall:
      return as + Where(p) + ": its count is too small for its address and checksum";
    case F::kBadCount:
      return as + Where(p) + " counts " + std::to_string(p.value) + " data records, but " +
             std::to_string(p.other) + " come before it";
    case F::kPastBound:
      return as + Where(p) + " places data at " + Address(p.address) + " that reaches past " +
             Bound();
    case F::kOverlap:
      // In an ELF file `other` is the index of the program header that was there first; for
      // records the text names no second record.
      if (p.format == DataFileFormat::kElf) {
        return as + Where(p) + " places data at " + Address(p.address) +
               " where program header " + std::to_string(p.other) + " placed data already";
      }
      return as + Where(p) + " places data at " + Address(p.address) +
             " where an earlier record placed data already";
    case F::kNoData: return as + "it holds no data";
    case F::kEndsAtZero: return as + "its image would end at address 0";
    case F::kNotElf: return as + "its ELF header is not valid";
    case F::kNoLoadableSegment: return as + "it has no loadable segment with data in the file";
    case F::kTruncatedHeaders: return as + "its program headers reach past the end of the file";
    case F::kTruncatedSegment:
      return as + "the data of " + Where(p) + " reaches past the end of the file";
    case F::kBadProgramHeaders:
      return as + "its program headers are not of the size its class has, or their count is "
                  "kept elsewhere";
    default: return as + "it is not valid";
  }
}

}  // namespace

std::string DataFileProblemText(const DataFileProblem& problem) { return Reason(problem); }

}  // namespace ordevan
