/*
 * Turns the file the operator chose into an image file, a data range and a checksum. OpenDataFile
 * drives the steps: ConvertDataFile lets CheckDataFile recognise the content, then has the bytes
 * written through WriteImageFile, and SetRangeFromImage and ComputeFileChecksum work on the
 * result. DataFileContent carries the open descriptor and what the check converted from one step
 * to the next. The steps share ImageState, so their order matters, and a failed load empties its
 * paths, held image and source digest.
 */
#include "imagefiles/DataFile.h"

#include <cerrno>
#include <cstring>
#include <array>
#include <vector>
#include <memory>

#include "imagefiles/ElfImage.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "platform/FileCalls.h"
#include "platform/Sha256.h"

namespace ordevan {

namespace {

// The text as a scan reads it, hashed on the way: the file's SHA-256 costs no second read, and
// names exactly the bytes that were converted.
class DigestingSource final : public TextSource {
 public:
  DigestingSource(TextSource& inner, platform::Sha256& hash) : inner_(inner), hash_(hash) {}
  std::size_t Read(char* dest, std::size_t size) override {
    const std::size_t n = inner_.Read(dest, size);
    // Only the n bytes that were read count: hashing `size` would take in whatever lies in the
    // buffer behind a short read.
    hash_.Update(reinterpret_cast<const uint8_t*>(dest), n);
    return n;
  }
  bool Failed() const override { return inner_.Failed(); }

 private:
  TextSource& inner_;
  platform::Sha256& hash_;
};

// An empty string stands for a hash that could not be finished; for the text and ELF formats
// CheckDataFile takes it as a read failure.
std::string DigestText(platform::Sha256& hash) {
  std::array<uint8_t, 32> digest;
  return hash.Finish(digest) ? platform::Sha256Text(digest) : std::string();
}

// The digest of a text whose scan stopped at its end record: what follows belongs to the file
// too. Empty when the rest could not be read.
std::string DigestOfWholeText(TextSource& text, platform::Sha256& hash) {
  std::vector<char> rest(kDefaultHexChunk);
  // The bytes themselves are dropped. The reads matter because `text` is the digesting source,
  // which hashes what passes through it, from where the scan stopped.
  while (text.Read(rest.data(), rest.size()) > 0) {
  }
  return text.Failed() ? std::string() : DigestText(hash);
}

// The digest of a file read at places (ELF), through the descriptor it was read from.
std::string DigestOfFile(int fd) {
  // Starts again at offset 0 in blocks of 1 MiB, because the ELF reader takes the headers and
  // segments from their own offsets and need not touch every byte between them.
  platform::Sha256 hash;
  std::vector<uint8_t> block(1 << 20);
  for (uint64_t at = 0;;) {
    const long long got = ReadFullyAt(fd, block.data(), block.size(), at);
    if (got < 0) return {};
    if (got == 0) break;
    hash.Update(block.data(), std::size_t(got));
    at += uint64_t(got);
  }
  return DigestText(hash);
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
    // A failure that left no system error is reported as EIO, so that the message and the refusal
    // still carry a reason.
    if (error == 0) error = EIO;
    sink.ShowError("Cannot write the image file " + state.imageFilePath + ": " +
                   std::strerror(error));
    state.refusal.fault = DataFileFault::kImageWriteFailed;
    state.refusal.systemError = error;
    return false;
  }
  // Identity and times come from the kept descriptor, not from the path, so they describe the file
  // just written even if its name comes to stand for another. The state gets the record only once
  // it is filled in.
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
  if (!image.Ok()) {
    state.refusal.fault = DataFileFault::kReadFailed;
    state.refusal.systemError = ENOMEM;
    return false;
  }
  image.Reach(content.length);
  const long long got = ReadFullyAt(content.file.Get(), image.Data(), kMaxImageBytes, 0);
  uint8_t more = 0;
  // A file that grew past the bound since the check is refused as the check would have.
  if (got <= 0 || ReadFullyAt(content.file.Get(), &more, 1, uint64_t(got)) != 0) {
    state.refusal.fault = got == 0 ? DataFileFault::kEmpty
                          : got < 0 ? DataFileFault::kReadFailed
                                    : DataFileFault::kTooLarge;
    // errno is saved before StatFd can overwrite it.
    state.refusal.systemError = got < 0 ? errno : 0;
    platform::FileStatus st;
    state.refusal.value = platform::StatFd(content.file.Get(), st) ? st.length : uint64_t(got) + 1;
    return false;
  }
  // The size is what was read, not the length at opening, since the file may have changed in
  // between.
  image.SetSize(uint64_t(got));
  if (state.digestSource) {
    platform::Sha256 hash;
    // Image and file are the same bytes here, so the digest is taken from memory.
    hash.Update(image.Data(), std::size_t(image.Size()));
    state.sourceSha256 = DigestText(hash);
  }
  return WriteImageFile(state, sink, image, ByteSum(image.Span()));
}

// What the image of an S-record or ELF file makes of the state and the content.
DataFileCheck TakeRead(DataImageRead read, DataFileCheck kind, ImageState& state,
                       DataFileContent& content) {
  if (read.problem.Refused() || !read.image) {
    content.problem = read.problem;
    return DataFileCheck::kInvalid;
  }
  state.dataEndAddress = uint32_t(read.image->Size() - 1);
  content.read = std::move(read);
  return kind;
}

}  // namespace

DataFileCheck CheckDataFile(const std::string& sourcePath, ImageState& state,
                            ImageFileSink& sink, DataFileContent& content,
                            DataFileReading reading) {
  // The range is emptied first and its end is set only on the way to an accepted kind, so a return
  // of kInvalid leaves 0..0.
  state.dataStartAddress = 0;
  state.dataEndAddress = 0;
  content = {};
  // Cleared so that a value left by an earlier call is not reported as the reason this file did
  // not open.
  errno = 0;
  content.file = OpenRegularFile(sourcePath, content.length);
  if (!content.file) {
    // Without a system error it opened, but is no regular file.
    content.problem.fault = DataFileFault::kCannotOpen;
    content.problem.systemError = errno;
    return DataFileCheck::kInvalid;
  }
  sink.Log(LogLine::kFileCheck);
  uint8_t start[kRecognitionBytes];
  const long long got = ReadFullyAt(content.file.Get(), start, sizeof start, 0);
  if (got <= 0) {
    content.problem.fault = got == 0 ? DataFileFault::kEmpty : DataFileFault::kReadFailed;
    content.problem.systemError = got < 0 ? errno : 0;
    return DataFileCheck::kInvalid;
  }
  // A file shorter than kRecognitionBytes fills only part of `start`, so both views end at the
  // bytes that were read.
  const std::span<const uint8_t> head(start, std::size_t(got));
  const std::string_view text(reinterpret_cast<const char*>(start), std::size_t(got));
  // When the operator asked for kBinary, none of the three format tests below applies, and the
  // file goes straight to the length check at the end.
  const bool byContent = reading == DataFileReading::kByContent;
  if (byContent && start[0] == ':') {
    content.problem.format = DataFileFormat::kIntelHex;
    // The one scan over the text: it checks every record and converts them as it goes; the
    // conversion step only has to write what it made.
    FdTextSource file(content.file.Get());
    platform::Sha256 hash;
    DigestingSource digesting(file, hash);
    // The hashing wrapper goes in only when a digest is wanted. DigestOfWholeText must later get
    // this same source and hash, as it carries on from where the scan left both.
    TextSource& source = state.digestSource ? static_cast<TextSource&>(digesting) : file;
    content.hex = ReadHexImage(source);
    const HexCheck& check = content.hex->check;
    if (check.result != HexCheckResult::kValid) {
      content.problem = check.problem;
      // The scan reports only that reading failed; the system's reason lies with the file source
      // underneath.
      if (check.problem.fault == DataFileFault::kReadFailed) {
        content.problem.systemError = file.Error();
      }
      return DataFileCheck::kInvalid;
    }
    // Done only for a text that passed the scan. If the digest was asked for and cannot be had,
    // the text is refused, valid or not.
    if (state.digestSource && (content.sha256 = DigestOfWholeText(source, hash)).empty()) {
      content.problem.fault = DataFileFault::kReadFailed;
      content.problem.systemError = file.Error();
      return DataFileCheck::kInvalid;
    }
    // `top` is one past the highest address, the range's end is inclusive: a top of 0x100 gives
    // 0xFF. Tops of 0 and 1 both leave the end at 0.
    if (check.top > 0) state.dataEndAddress = uint32_t(check.top - 1);
    return DataFileCheck::kIntelHex;
  }
  if (byContent && StartsWithSRecord(text)) {
    FdTextSource file(content.file.Get());
    platform::Sha256 hash;
    DigestingSource digesting(file, hash);
    TextSource& source = state.digestSource ? static_cast<TextSource&>(digesting) : file;
    DataImageRead read = ReadSRecordImage(source);
    // A system error the reader has set itself is kept; only a missing one is filled in from the
    // file.
    if (read.problem.fault == DataFileFault::kReadFailed && read.problem.systemError == 0) {
      read.problem.systemError = file.Error();
    }
    // Putting a fault on the finished read is enough to refuse it, as TakeRead looks at the
    // problem before the image.
    if (state.digestSource && !read.problem.Refused() &&
        (content.sha256 = DigestOfWholeText(source, hash)).empty()) {
      read.problem.fault = DataFileFault::kReadFailed;
      read.problem.systemError = file.Error();
    }
    return TakeRead(std::move(read), DataFileCheck::kSRecord, state, content);
  }
  if (byContent && StartsAsElf(head, content.length)) {
    FdByteSource source(content.file.Get(), content.length);
    DataImageRead read = ReadElfImage(source);
    if (state.digestSource && !read.problem.Refused() &&
        (content.sha256 = DigestOfFile(content.file.Get())).empty()) {
      read.problem.fault = DataFileFault::kReadFailed;
      read.problem.systemError = errno;
    }
    return TakeRead(std::move(read), DataFileCheck::kElf, state, content);
  }
  if (content.length > kMaxImageBytes) {
    content.problem.fault = DataFileFault::kTooLarge;
    content.problem.value = content.length;
    return DataFileCheck::kInvalid;
  }
  state.dataEndAddress = uint32_t(content.length - 1);
  return DataFileCheck::kBinary;
}

bool ConvertHexToImage(ImageState& state, ImageFileSink& sink, DataFileContent& content) {
  sink.Log(LogLine::kFileConversion);
  content.problem.format = DataFileFormat::kIntelHex;
  // An end of 0 means no data, or a single byte at address 0. This is tested before the image, so
  // that such a file is not reported as short of memory.
  if (state.dataEndAddress == 0) {
    content.problem.fault = DataFileFault::kEndsAtZero;
    return false;
  }
  // No image: a data record starting below the end reached past kMaxImageBytes.
  if (!content.hex || !content.hex->image) {
    // `lost` holds the problem that kept the scan from making an image. Without one, the missing
    // image is put down to memory.
    if (content.hex && content.hex->lost.Refused()) {
      content.problem = content.hex->lost;
    } else {
      content.problem.fault = DataFileFault::kReadFailed;
      content.problem.systemError = ENOMEM;
    }
    return false;
  }
  state.sourceSha256 = content.sha256;
  return WriteImageFile(state, sink, *content.hex->image, content.hex->byteSum);
}

namespace {

DataFileFormat FormatOf(DataFileCheck check) {
  switch (check) {
    case DataFileCheck::kIntelHex: return DataFileFormat::kIntelHex;
    case DataFileCheck::kSRecord: return DataFileFormat::kSRecord;
    case DataFileCheck::kElf: return DataFileFormat::kElf;
    default: return DataFileFormat::kBinary;
  }
}

}  // namespace

bool ConvertDataFile(ImageState& state, std::string_view programDirectory, ImageFileSink& sink,
                     DataFileReading reading) {
  bool ok = false;
  // Emptied before anything can fail: a refusal left from an earlier load would be taken below for
  // a failed write and hide this file's problem.
  state.refusal = {};
  state.sourceSha256.clear();
  if (!state.sourceFilePath.empty()) {
    state.imageFilePath = std::string(programDirectory) + std::string(kImageFileName);
    DataFileContent content;
    const DataFileCheck check =
        CheckDataFile(state.sourceFilePath, state, sink, content, reading);
    switch (check) {
      case DataFileCheck::kBinary:
        sink.Log(LogLine::kFileConversion);
        ok = ConvertBinaryToImage(state, sink, content);
        break;
      case DataFileCheck::kIntelHex:
        ok = ConvertHexToImage(state, sink, content);
        break;
      case DataFileCheck::kSRecord:
      case DataFileCheck::kElf:
        sink.Log(LogLine::kFileConversion);
        state.sourceSha256 = content.sha256;
        // TakeRead returns these two kinds only with an image in place, so neither `read` nor its
        // image is tested again.
        ok = WriteImageFile(state, sink, *content.read->image, content.read->byteSum);
        break;
      case DataFileCheck::kInvalid:
        break;
    }
    if (ok) {
      state.format = FormatOf(check);
      // Only the S-record and ELF readers fill `read`; for binary and Intel hex the name becomes
      // empty.
      state.imageName = content.read ? content.read->name : std::string();
    } else {
      // A failed write has said why already.
      if (!state.refusal.Refused()) state.refusal = content.problem;
      // A recognised kind sets the format itself; for kInvalid the format stays as the check left
      // it in the problem.
      if (check != DataFileCheck::kInvalid) state.refusal.format = FormatOf(check);
    }
  }
  if (!ok) {
    // No later operation may work on a stale image or range.
    state.imageFilePath.clear();
    state.heldImage.reset();
    state.sourceSha256.clear();
    state.dataStartAddress = 0;
    state.dataEndAddress = 0;
    state.format = DataFileFormat::kBinary;
    state.imageName.clear();
  }
  return ok;
}

bool SetRangeFromImage(ImageState& state, DataInformationTexts& texts, ImageFileSink& sink) {
  if (state.imageFilePath.empty()) return false;
  uint64_t length = 0;
  // The length of the image held open comes first; the path is looked up only when none is held.
  if (state.heldImage) {
    length = state.heldImage->length;
  } else if (!RegularFileLength(state.imageFilePath, length)) {
    return false;
  }
  // An empty image has no inclusive end: 0 - 1 would wrap to 0xFFFFFFFF.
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
  // Fetches the form's current values first, since the texts parsed below are the ones the
  // operator may have edited.
  sink.TakeFormValues();
  if (texts.startAddress.empty() || texts.endAddress.empty()) return false;
  const auto start = AddressTextToNumber(texts.startAddress);
  if (!start) return false;
  // Each address is stored as soon as it parses. When the end then fails, the start has changed
  // already, so the range is not to be used after false.
  state.dataStartAddress = *start;
  texts.startAddress = AddressToText(*start);
  const auto end = AddressTextToNumber(texts.endAddress);
  if (!end) return false;
  state.dataEndAddress = *end;
  texts.endAddress = AddressToText(*end);
  sink.ShowFormValues();
  // Equal addresses give false too, though by now both are stored and shown in their full form.
  return *start < *end;
}

bool OpenDataFile(const std::string& chosenPath, std::string_view programDirectory,
                  ImageState& state, DataInformationTexts& texts, ImageFileSink& sink,
                  DataFileReading reading) {
  state.sourceFilePath = chosenPath;
  sink.Log(LogLine::kFileOpen);
  sink.Log(chosenPath);
  // The chain stops at the first failure, and its order is fixed: the range is derived from the
  // image just written, and the checksum step comes after the range has been shown in the form.
  bool ok = ConvertDataFile(state, programDirectory, sink, reading) &&
            SetRangeFromImage(state, texts, sink) && ComputeFileChecksum(state, texts, sink);
  if (ok) {
    texts.checksum = ChecksumToText(state.fileChecksum);
    sink.ShowFormValues();
    sink.Log(LogLine::kFileOk);
  } else {
    sink.Log(LogLine::kFileError);
    // ConvertDataFile empties the image's fields when it fails itself; doing it here also covers a
    // range or checksum step that fails after a good conversion.
    state.sourceFilePath.clear();
    state.sourceSha256.clear();
    state.imageFilePath.clear();
    state.heldImage.reset();
    state.imageName.clear();
  }
  sink.Log(LogLine::kEmpty);
  return ok;
}

}  // namespace ordevan
