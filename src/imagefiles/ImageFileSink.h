#pragma once
// What the image file operations need from the console: the operator log, the form's data
// exchange and the progress indicator, plus the form members they own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/OperatorView.h"
#include "console/Progress.h"
#include "imagefiles/DataFileProblem.h"

namespace ordevan {

inline constexpr uint32_t kNoChecksumRange = 0xFFFFFFFF;

struct HeldImageFile;

// Members of the main form that File Open and the file checksum own.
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

// The Data Information texts: Start Address (edit 1010), End Address (1011), Checksum (1012).
struct DataInformationTexts {
  std::string startAddress;
  std::string endAddress;
  std::string checksum;
};

// The operations take the ImageState and DataInformationTexts by reference; the console passes
// its own form members, so that TakeFormValues / ShowFormValues exchange those very structs
// with the controls.
class ImageFileSink : public ProgressSink {
 public:
  virtual ~ImageFileSink() = default;
  // One line of the operator log, without its CR LF (AppendLog adds that): a fixed line as the
  // console's view words it, or a text of the file's own (its path).
  virtual void Log(LogLine line) { Log(StandardView().Text(line)); }
  virtual void Log(std::string_view text) = 0;
  virtual void TakeFormValues() {}
  virtual void ShowFormValues() {}
  // The status-bar progress indicator (ShowProgress): the operations open it with a
  // ProgressScope; by default nothing shows.
  void ShowProgress(const ProgressEvent&) override {}
  // A message box with the error icon: what the log line alone cannot say, such as the
  // system's reason a file could not be written.
  virtual void ShowError(std::string_view text) { (void)text; }
};

}  // namespace ordevan
