#pragma once
// File Open's algorithms: the file check, the conversion into the image file, the data range
// and its parsing. The handler itself (idle check, form exchange, file dialog) is OnFileOpen
// (imagefiles/FileOpen.h), which calls OpenDataFile with the chosen path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imagefiles/HexImage.h"
#include "imagefiles/ImageFileIo.h"
#include "imagefiles/ImageFileSink.h"

namespace ordevan {

inline constexpr std::string_view kImageFileName = "corvexa.bin";

// CheckDataFile results.
inline constexpr int kDataFileInvalid = 0;
inline constexpr int kDataFileBinary = 1;
inline constexpr int kDataFileHex = 2;

// What the file check read of the data file, handed on to the conversion, so that File Open
// opens and reads the file once.
struct DataFileContent {
  FileDescriptor file;  // the data file, open for reading
  uint64_t length = 0;  // its length when it was opened
  // Intel hex: the text's one scan, which also converted it when it could.
  std::optional<HexRead> hex;
  // Intel hex, when the state asks for it: the SHA-256 of the text the scan read, to its end
  // (empty otherwise, or when the check or the system's SHA-256 failed).
  std::string sha256;
};

// Decides what the source file is and finds its data end address (start is always 0). Logs
// "File Check.." once the file is open. Only a regular file can be opened, and never with a
// wait. A file whose image would outgrow kMaxImageBytes is invalid. On kDataFileInvalid the
// data end address is 0.
int CheckDataFile(const std::string& sourcePath, ImageState& state, ImageFileSink& sink,
                  DataFileContent& content);

// Writes the image file from the Intel hex source as the check converted it, using the data
// end address of the check. A write that fails tells the operator the system's reason.
bool ConvertHexToImage(ImageState& state, ImageFileSink& sink, DataFileContent& content);

// Produces the image file (programDirectory + "corvexa.bin", programDirectory ending in its
// separator) from the source file and keeps it open as the held image. On failure the image
// file path and the held image are emptied, the data range is 0..0, and an image file from an
// earlier load is left as it was.
bool ConvertDataFile(ImageState& state, std::string_view programDirectory, ImageFileSink& sink);

// Data range 0 .. image length - 1, written into the address texts as "%08X" and shown.
// Does nothing (false) without an image.
bool SetRangeFromImage(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);

// Reads the two address texts into the data range and writes them back as "%08X". True only
// when both parse and start < end.
bool ParseDataRange(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);

// File Open after the dialog: the chosen path becomes the source file, is converted, the range
// is set from the image and its checksum computed, and the operator log gets every line of the
// way ("File Open: ", the path, ..., "OK!!" or "Error!!", an empty line). On failure both paths
// are empty and the Data Information texts keep what they showed.
bool OpenDataFile(const std::string& chosenPath, std::string_view programDirectory,
                  ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);

}  // namespace ordevan
