#include "imagefiles/DataFile.h"

#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"

namespace ordevan {

int CheckDataFile(const std::string& sourcePath, ImageState& state, ImageFileSink& sink) {
  state.dataStartAddress = 0;
  state.dataEndAddress = 0;
  FilePtr file = OpenForReading(sourcePath);
  if (!file) return kDataFileInvalid;
  sink.Log("File Check..");
  const int first = std::fgetc(file.get());
  if (first == EOF) return kDataFileInvalid;
  if (first != ':') {
    uint64_t length = 0;
    if (!RegularFileLength(sourcePath, length) || length == 0 || length > kMaxImageBytes) {
      return kDataFileInvalid;
    }
    state.dataEndAddress = uint32_t(length - 1);
    return kDataFileBinary;
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return kDataFileInvalid;
  FileTextSource text(file.get());
  const HexCheck check = CheckHexText(text);
  if (check.result != HexCheckResult::kValid) return kDataFileInvalid;
  if (check.top > 0) state.dataEndAddress = uint32_t(check.top - 1);
  return kDataFileHex;
}

bool ConvertHexToImage(ImageState& state, ImageFileSink& sink) {
  sink.Log("File Conversion..");
  if (state.dataEndAddress == 0) return false;
  FilePtr source = OpenForReading(state.sourceFilePath);
  if (!source) return false;
  FileTextSource text(source.get());
  const auto image = ConvertHexText(text, state.dataEndAddress);
  if (!image) return false;
  PendingFile out(state.imageFilePath);
  return out.Write(*image) && out.Commit();
}

bool ConvertDataFile(ImageState& state, std::string_view programDirectory, ImageFileSink& sink) {
  bool ok = false;
  if (!state.sourceFilePath.empty()) {
    state.imageFilePath = std::string(programDirectory) + std::string(kImageFileName);
    switch (CheckDataFile(state.sourceFilePath, state, sink)) {
      case kDataFileBinary:
        sink.Log("File Conversion..");
        ok = CopyFileReplacing(state.sourceFilePath, state.imageFilePath, kMaxImageBytes);
        break;
      case kDataFileHex:
        ok = ConvertHexToImage(state, sink);
        break;
      default:
        break;
    }
  }
  if (!ok) {
    // No later operation may work on a stale image or range.
    state.imageFilePath.clear();
    state.dataStartAddress = 0;
    state.dataEndAddress = 0;
  }
  return ok;
}

bool SetRangeFromImage(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  if (state.imageFilePath.empty()) return false;
  uint64_t length = 0;
  if (!RegularFileLength(state.imageFilePath, length) || length == 0 ||
      length > kMaxImageBytes) {
    return false;
  }
  state.dataStartAddress = 0;
  state.dataEndAddress = uint32_t(length - 1);
  texts.startAddress = AddressToText(state.dataStartAddress);
  texts.endAddress = AddressToText(state.dataEndAddress);
  // Into the controls now: the checksum that follows takes the form's values first.
  sink.ShowFormValues();
  return true;
}

bool ParseDataRange(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  sink.TakeFormValues();
  if (texts.startAddress.empty() || texts.endAddress.empty()) return false;
  const auto start = AddressTextToNumber(texts.startAddress);
  if (!start) return false;
  state.dataStartAddress = *start;
  texts.startAddress = AddressToText(*start);
  const auto end = AddressTextToNumber(texts.endAddress);
  if (!end) return false;
  state.dataEndAddress = *end;
  texts.endAddress = AddressToText(*end);
  sink.ShowFormValues();
  return *start < *end;
}

bool OpenDataFile(const std::string& chosenPath, std::string_view programDirectory,
                  ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  state.sourceFilePath = chosenPath;
  sink.Log("File Open: ");
  sink.Log(chosenPath);
  bool ok = ConvertDataFile(state, programDirectory, sink) &&
            SetRangeFromImage(state, texts, sink) && ComputeFileChecksum(state, texts, sink);
  if (ok) {
    texts.checksum = ChecksumToText(state.fileChecksum);
    sink.ShowFormValues();
    sink.Log("OK!!");
  } else {
    sink.Log("Error!!");
    state.sourceFilePath.clear();
    state.imageFilePath.clear();
  }
  sink.Log("");
  return ok;
}

}  // namespace ordevan
