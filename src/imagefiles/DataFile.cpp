#include "imagefiles/DataFile.h"

#include <cerrno>
#include <cstring>
#include <array>
#include <memory>
#include <vector>

#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "platform/FileCalls.h"
#include "platform/Sha256.h"

namespace ordevan {

namespace {

// The text as the hex scan reads it, hashed on the way: the file's SHA-256 costs no second
// read, and names exactly the bytes that were converted.
class DigestingSource final : public TextSource {
 public:
  DigestingSource(TextSource& inner, platform::Sha256& hash) : inner_(inner), hash_(hash) {}
  std::size_t Read(char* dest, std::size_t size) override {
    const std::size_t n = inner_.Read(dest, size);
    hash_.Update(reinterpret_cast<const uint8_t*>(dest), n);
    return n;
  }
  bool Failed() const override { return inner_.Failed(); }

 private:
  TextSource& inner_;
  platform::Sha256& hash_;
};

std::string DigestText(platform::Sha256& hash) {
  std::array<uint8_t, 32> digest;
  return hash.Finish(digest) ? platform::Sha256Text(digest) : std::string();
}

// The image file from image bytes in memory, kept open as this console's image.
bool WriteImageFile(ImageState& state, ImageFileSink& sink, const ImageBytes& image,
                    uint32_t byteSum) {
  PendingFile out(state.imageFilePath);
  FileDescriptor kept;
  if (out.Reserve(image.Size()) && out.Write(image.Span())) {
    // The image held so far goes first: the new one takes its name, and Windows renames
    // nothing over a file that is still open.
    state.heldImage.reset();
    kept = out.CommitAndKeepOpen();
  }
  int error = out.Error();
  platform::FileStatus st;
  if (kept && !platform::StatFd(kept.Get(), st)) error = errno;
  if (!kept || error != 0) {
    sink.ShowError("Cannot write the image file " + state.imageFilePath + ": " +
                   std::strerror(error != 0 ? error : EIO));
    return false;
  }
  auto held = std::make_shared<HeldImageFile>();
  held->fd = std::move(kept);
  held->device = st.device;
  held->fileId = st.fileId;
  held->length = image.Size();
  held->modifiedSeconds = st.modifiedSeconds;
  held->modifiedNanoseconds = st.modifiedNanoseconds;
  held->byteSum = byteSum;
  state.heldImage = std::move(held);
  return true;
}

// A binary source is the image byte for byte: read whole, at most kMaxImageBytes of it.
bool ConvertBinaryToImage(ImageState& state, ImageFileSink& sink, DataFileContent& content) {
  ImageBytes image(kMaxImageBytes);
  if (!image.Ok()) return false;
  const long long got = ReadFullyAt(content.file.Get(), image.Data(), kMaxImageBytes, 0);
  uint8_t more = 0;
  // A file that grew past the bound since the check is refused as the check would have.
  if (got <= 0 || ReadFullyAt(content.file.Get(), &more, 1, uint64_t(got)) != 0) return false;
  image.SetSize(uint64_t(got));
  if (state.digestSource) {
    platform::Sha256 hash;
    hash.Update(image.Data(), std::size_t(image.Size()));
    state.sourceSha256 = DigestText(hash);
  }
  return WriteImageFile(state, sink, image, ByteSum(image.Span()));
}

}  // namespace

int CheckDataFile(const std::string& sourcePath, ImageState& state, ImageFileSink& sink,
                  DataFileContent& content) {
  state.dataStartAddress = 0;
  state.dataEndAddress = 0;
  content = {};
  content.file = OpenRegularFile(sourcePath, content.length);
  if (!content.file) return kDataFileInvalid;
  sink.Log(LogLine::kFileCheck);
  char first = 0;
  if (ReadFullyAt(content.file.Get(), &first, 1, 0) != 1) return kDataFileInvalid;
  if (first != ':') {
    if (content.length == 0 || content.length > kMaxImageBytes) return kDataFileInvalid;
    state.dataEndAddress = uint32_t(content.length - 1);
    return kDataFileBinary;
  }
  // The one scan over the text: it checks every record and converts them as it goes; the
  // conversion step only has to write what it made.
  FdTextSource file(content.file.Get());
  platform::Sha256 hash;
  DigestingSource digesting(file, hash);
  TextSource& text = state.digestSource ? static_cast<TextSource&>(digesting) : file;
  content.hex = ReadHexImage(text);
  const HexCheck& check = content.hex->check;
  if (check.result != HexCheckResult::kValid) return kDataFileInvalid;
  if (state.digestSource) {
    // What follows the records (the scan stops at the end record) belongs to the file's digest.
    std::vector<char> rest(kDefaultHexChunk);
    while (text.Read(rest.data(), rest.size()) > 0) {
    }
    if (text.Failed()) return kDataFileInvalid;
    content.sha256 = DigestText(hash);
  }
  if (check.top > 0) state.dataEndAddress = uint32_t(check.top - 1);
  return kDataFileHex;
}

bool ConvertHexToImage(ImageState& state, ImageFileSink& sink, DataFileContent& content) {
  sink.Log(LogLine::kFileConversion);
  if (state.dataEndAddress == 0) return false;
  // No image: a data record starting below the end reached past kMaxImageBytes.
  if (!content.hex || !content.hex->image) return false;
  state.sourceSha256 = content.sha256;
  return WriteImageFile(state, sink, *content.hex->image, content.hex->byteSum);
}

bool ConvertDataFile(ImageState& state, std::string_view programDirectory, ImageFileSink& sink) {
  bool ok = false;
  state.sourceSha256.clear();
  if (!state.sourceFilePath.empty()) {
    state.imageFilePath = std::string(programDirectory) + std::string(kImageFileName);
    DataFileContent content;
    switch (CheckDataFile(state.sourceFilePath, state, sink, content)) {
      case kDataFileBinary:
        sink.Log(LogLine::kFileConversion);
        ok = ConvertBinaryToImage(state, sink, content);
        break;
      case kDataFileHex:
        ok = ConvertHexToImage(state, sink, content);
        break;
      default:
        break;
    }
  }
  if (!ok) {
    // No later operation may work on a stale image or range.
    state.imageFilePath.clear();
    state.heldImage.reset();
    state.sourceSha256.clear();
    state.dataStartAddress = 0;
    state.dataEndAddress = 0;
  }
  return ok;
}

bool SetRangeFromImage(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  if (state.imageFilePath.empty()) return false;
  uint64_t length = 0;
  if (state.heldImage) {
    length = state.heldImage->length;
  } else if (!RegularFileLength(state.imageFilePath, length)) {
    return false;
  }
  if (length == 0 || length > kMaxImageBytes) return false;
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
  sink.Log(LogLine::kFileOpen);
  sink.Log(chosenPath);
  bool ok = ConvertDataFile(state, programDirectory, sink) &&
            SetRangeFromImage(state, texts, sink) && ComputeFileChecksum(state, texts, sink);
  if (ok) {
    texts.checksum = ChecksumToText(state.fileChecksum);
    sink.ShowFormValues();
    sink.Log(LogLine::kFileOk);
  } else {
    sink.Log(LogLine::kFileError);
    state.sourceFilePath.clear();
    state.sourceSha256.clear();
    state.imageFilePath.clear();
    state.heldImage.reset();
  }
  sink.Log(LogLine::kEmpty);
  return ok;
}

}  // namespace ordevan
