#pragma once
// File Open's algorithms: the file check, the conversion into the image file, the data range
// and its parsing. The operation itself (idle check, form exchange) is LoadDataFile
// (imagefiles/FileOpen.h), which calls OpenDataFile with the path the front end chose.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/ImageFileSink.h"
#include "imagefiles/DataFileProblem.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/ImageFileIo.h"
#include "imagefiles/SRecordImage.h"

namespace ordevan {

inline constexpr std::string_view kImageFileName = "corvexa.bin";

// What CheckDataFile found the file to be.
enum class DataFileCheck : uint8_t { kInvalid, kBinary, kIntelHex, kSRecord, kElf };

// How much of the file's start decides what it is: more than the longest S-record and than
// the larger ELF header.
inline constexpr std::size_t kRecognitionBytes = 1024;

// What the file check read of the data file, handed on to the conversion, so that File Open
// opens and reads the file once.
struct DataFileContent {
  FileDescriptor file;  // the data file, open for reading
  uint64_t length = 0;  // its length when it was opened
  // Intel hex: the text's one scan, which also converted it when it could.
  std::optional<HexRead> hex;
  // S-records and ELF: the image the reader made of the file.
  std::optional<DataImageRead> read;
  // Why the file is refused (kInvalid), or why its conversion failed.
  DataFileProblem problem;
  // When the state asks for it: the SHA-256 of the file as the check read it, to its end
  // (empty otherwise, or when the check or the system's SHA-256 failed).
  std::string sha256;
};

// Decides what the source file is and finds its data end address (start is always 0). Logs
// "File Check.." once the file is open. Only a regular file can be opened, and never with a
// wait. By content: ":" first is Intel hex; a valid S-record first is S-records; a valid ELF
// header is ELF; anything else is binary, as is every file read kBinary. S-records and ELF are
// read (and converted) whole here. A file whose image would outgrow kMaxImageBytes is invalid.
// On kInvalid the data end address is 0 and content.problem says why.
DataFileCheck CheckDataFile(const std::string& sourcePath, ImageState& state,
                            ImageFileSink& sink, DataFileContent& content,
                            DataFileReading reading = DataFileReading::kByContent);

// Writes the image file from the Intel hex source as the check converted it, using the data
// end address of the check. A write that fails tells the operator the system's reason.
bool ConvertHexToImage(ImageState& state, ImageFileSink& sink, DataFileContent& content);

// Produces the image file (programDirectory + "corvexa.bin", programDirectory ending in its
// separator) from the source file and keeps it open as the held image, with the format and
// name it was read with. On failure the image file path and the held image are emptied, the
// data range is 0..0, state.refusal says why, and an image file from an earlier load is left
// as it was.
bool ConvertDataFile(ImageState& state, std::string_view programDirectory, ImageFileSink& sink,
                     DataFileReading reading = DataFileReading::kByContent);

// Data range 0 .. image length - 1, written into the address texts as "%08X" and shown.
// Does nothing (false) without an image.
bool SetRangeFromImage(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);

// Reads the two address texts into the data range and writes them back as "%08X". True only
// when both parse and start < end.
bool ParseDataRange(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink);

// File Open after the dialog: the chosen path becomes the source file, is converted, the range
// is set from the image and its checksum computed, and the operator log gets every line of the
// way ("File Open: ", the path, ..., "OK!!" or "Error!!", an empty line). On failure both paths
// are empty, the Data Information texts keep what they showed, and state.refusal says why
// where the file was at fault.
bool OpenDataFile(const std::string& chosenPath, std::string_view programDirectory,
                  ImageState& state, DataInformationTexts& texts, ImageFileSink& sink,
                  DataFileReading reading = DataFileReading::kByContent);

}  // namespace ordevan
