#pragma once
// What the console knows of the unit and of the image it would send, as numbers: parsed once
// where they come in (GETINFO, a selection, File Open, the range the operator enters) and
// handed on as values. The form's texts (console/FormTexts.h) are a rendering of them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/DataFileFault.h"
#include "link/Codecs.h"

namespace ordevan {

inline constexpr uint32_t kNoChecksumRange = 0xFFFFFFFF;

// A data range, both ends inclusive.
struct DataRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const DataRange&) const = default;
};

// The image file as File Open wrote it, kept open (imagefiles/ImageFileIo.h).
struct HeldImageFile;

// The image: source and image file, data range, file checksum and its range.
struct ImageState {
  std::string sourceFilePath;  // empty when nothing is loaded or the last load failed
  // Set by a front end whose records name the data file's SHA-256 (a station): File Open then
  // takes the digest of the source file's bytes as it reads and converts them, into
  // sourceSha256 (64 lower-case hexadecimal digits), whatever lies under the path later. It
  // costs as much again as the conversion, so nothing else asks for it. Empty when not asked
  // for or nothing is loaded.
  bool digestSource = false;
  std::string sourceSha256;
  std::string imageFilePath;   // empty when no image is loaded
  uint32_t dataStartAddress = 0;
  uint32_t dataEndAddress = 0;  // inclusive
  uint16_t fileChecksum = 0;
  // The range the file checksum was last computed over completely; both kNoChecksumRange when
  // there is none.
  uint32_t checksumRangeStart = kNoChecksumRange;
  uint32_t checksumRangeEnd = kNoChecksumRange;
  // The image file as File Open wrote it, kept open: the checksum reads it, and Download
  // sends the file under the image name only while that is still this very file. Empty when
  // the image path was set any other way.
  std::shared_ptr<const HeldImageFile> heldImage;
  // What the loaded image was read from, and the name its S0 header gave (else empty); both
  // only mean something while an image is loaded.
  DataFileFormat format = DataFileFormat::kBinary;
  std::string imageName;
  // Why the last File Open refused its file; no fault after one that succeeded.
  DataFileProblem refusal;
};

// The selected catalogue device as SETINFO and DOWNLOAD use it, decoded from its record once
// per operation.
struct SelectedDevice {
  uint16_t manufacturerCode = 0;
  uint8_t deviceType = 0;
  uint8_t vppCeiling = 0;  // tenths of a volt
  uint32_t memoryEnd = 0;  // the last address of its memory
  uint32_t secondAddress = 0;
  // The descriptor's 16 bytes whole, zero bytes and all: SETINFO sends them so.
  std::string partName;

  bool operator==(const SelectedDevice&) const = default;
};

struct UnitState {
  int connected = 0;
  uint8_t idle = 0;  // no operation runs
  int keyLock = 0;   // the unit's key lock, 0 or 1

  // What GETINFO last reported; SETINFO sends it back for the groups it does not change.
  UnitInfo reported;
  uint32_t successCounter = 0;
  uint32_t failCounter = 0;

  // The program options the console holds (0 or 1 each), and which check boxes accept clicks
  // (the hidden Auto Hard Lock never does).
  std::array<int, option_bit::kCount> options{};
  std::array<bool, option_bit::kCount> optionEnabled{true, true, true, true, true, false, true};
  uint8_t deviceOptionFlag = 0;  // the selected device's option flag

  ImageState image;
};

}  // namespace ordevan
