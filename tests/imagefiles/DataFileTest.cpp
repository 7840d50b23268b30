#include "imagefiles/DataFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "ElfTestSupport.h"
#include "ImageTestSupport.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DirectoryNames;
using testing::Lines;
using testing::ReadFile;
using testing::Record;
using testing::RecordingSink;
using testing::SRecord;
using testing::WriteFile;

const std::string kEof = ":00000001FF";
const std::vector<uint8_t> kA = Bytes(16, 0x00);
const std::vector<uint8_t> kB = Bytes(16, 0x80);
const std::string kTwoBlocks = Lines({Record(0, 0x0000, kA), Record(0, 0x0100, kB), kEof});

std::vector<uint8_t> ToBytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string SumText(const std::vector<uint8_t>& image) {
  return ChecksumToText(uint16_t(std::accumulate(image.begin(), image.end(), 0u)));
}

class DataFileTest : public ::testing::Test {
 protected:
  DataFileTest() {
    fs::create_directories(dir_.Path() / "in");
    fs::create_directories(dir_.Path() / "prog");
    programDir_ = (dir_.Path() / "prog").string() + "/";
    sink_.texts = &texts_;
    // What the Data Information group showed before the load.
    sink_.controls = {"PREV1", "PREV2", "PREV3"};
  }

  std::string Source(const std::string& name, const std::vector<uint8_t>& content) {
    const fs::path path = dir_.Path() / "in" / name;
    WriteFile(path, content);
    return path.string();
  }
  std::string ImagePath() const { return programDir_ + "corvexa.bin"; }
  bool Open(const std::string& path) {
    return OpenDataFile(path, programDir_, state_, texts_, sink_);
  }

  ordevan::testing::TempDir dir_;
  std::string programDir_;
  ImageState state_;
  DataInformationTexts texts_;
  RecordingSink sink_;
};

struct LoadCase {
  const char* name;
  std::vector<uint8_t> content;
  std::vector<std::string> steps;      // log lines between the path and the verdict
  std::optional<std::vector<uint8_t>> image;  // the image file, when the load succeeds
  DataFileFault fault = DataFileFault::kNone;  // why not, when it does not
  uint64_t record = 0;                         // the record at fault
};

std::vector<uint8_t> Blank(std::size_t n) { return std::vector<uint8_t>(n, 0xFF); }

std::vector<LoadCase> LoadCases() {
  const std::vector<std::string> loaded = {"File Check..", "File Conversion..", "File Checksum.."};
  auto twoBlocksImage = Blank(0x110);
  std::copy(kA.begin(), kA.end(), twoBlocksImage.begin());
  std::copy(kB.begin(), kB.end(), twoBlocksImage.begin() + 0x100);
  auto ela = Blank(0x10010);
  std::copy(kA.begin(), kA.end(), ela.begin() + 0x10000);
  const std::string blankFirst = "\r\n" + kTwoBlocks;
  return {
      {"256-byte binary", Bytes(256, 0), loaded, Bytes(256, 0)},
      {"two-block hex", ToBytes(kTwoBlocks), loaded, twoBlocksImage},
      {"type 0x04 hex", ToBytes(Lines({Record(4, 0, {0, 1}), Record(0, 0, kA), kEof})), loaded,
       ela},
      {"hex behind a blank line is binary", ToBytes(blankFirst), loaded, ToBytes(blankFirst)},
      {"binary of one byte", {0x42}, loaded, std::vector<uint8_t>{0x42}},
      {"a single data byte at 0", ToBytes(Lines({Record(0, 0, {0x42}), kEof})),
       {"File Check..", "File Conversion.."}, std::nullopt, DataFileFault::kEndsAtZero},
      {"only an end record", ToBytes(Lines({kEof})), {"File Check..", "File Conversion.."},
       std::nullopt, DataFileFault::kEndsAtZero},
      {"colon but not hex", ToBytes(":hello world\r\n"), {"File Check.."}, std::nullopt,
       DataFileFault::kNotHexDigit, 1},
      {"binary starting with 0x3A", {0x3A, 0x00, 0x01, 0x02}, {"File Check.."}, std::nullopt,
       DataFileFault::kNotHexDigit, 1},
      {"empty file", {}, {"File Check.."}, std::nullopt, DataFileFault::kEmpty},
      {"checksum error in the second record",
       ToBytes(Lines({Record(0, 0, kA), Record(0, 0x100, kB).substr(0, 41) + "00", kEof})),
       {"File Check.."}, std::nullopt, DataFileFault::kBadChecksum, 2},
      {"second record cut short",
       ToBytes(Lines({Record(0, 0, kA), Record(0, 0x100, kB).substr(0, 30), kEof})),
       {"File Check.."}, std::nullopt, DataFileFault::kShortRecord, 2},
      {"hex image past the size bound",
       ToBytes(Lines({Record(4, 0, {0x04, 0x00}), Record(0, 0, kA), kEof})), {"File Check.."},
       std::nullopt, DataFileFault::kPastBound, 1},
  };
}

TEST_F(DataFileTest, LoadsOrRefusesEachKindOfFile) {
  int n = 0;
  for (const auto& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    // Each case in a program directory of its own, so no case sees another's image.
    programDir_ = (dir_.Path() / ("prog" + std::to_string(n++))).string() + "/";
    fs::create_directories(programDir_);
    state_ = {};
    sink_.log.clear();
    sink_.controls = {"PREV1", "PREV2", "PREV3"};
    const std::string path = Source(std::string("case") + std::to_string(n), c.content);

    const bool ok = Open(path);

    std::vector<std::string> expected = {"File Open: ", path};
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    expected.push_back(c.image ? "OK!!" : "Error!!");
    expected.push_back("");
    EXPECT_EQ(sink_.log, expected);
    EXPECT_EQ(ok, c.image.has_value());
    EXPECT_EQ(state_.refusal.fault, c.fault);
    EXPECT_EQ(state_.refusal.where, c.record);
    if (c.image) {
      EXPECT_EQ(ReadFile(ImagePath()), *c.image);
      EXPECT_EQ(state_.sourceFilePath, path);
      EXPECT_EQ(state_.imageFilePath, ImagePath());
      const DataInformationTexts shown = {"00000000", AddressToText(uint32_t(c.image->size() - 1)),
                                          SumText(*c.image)};
      EXPECT_EQ(sink_.controls.startAddress, shown.startAddress);
      EXPECT_EQ(sink_.controls.endAddress, shown.endAddress);
      EXPECT_EQ(sink_.controls.checksum, shown.checksum);
      EXPECT_EQ(state_.checksumRangeStart, 0u);
      EXPECT_EQ(state_.checksumRangeEnd, c.image->size() - 1);
    } else {
      EXPECT_TRUE(state_.sourceFilePath.empty());
      EXPECT_TRUE(state_.imageFilePath.empty());
      EXPECT_EQ(state_.dataStartAddress, 0u);
      EXPECT_EQ(state_.dataEndAddress, 0u);
      EXPECT_EQ(sink_.controls.startAddress, "PREV1");
      EXPECT_EQ(sink_.controls.endAddress, "PREV2");
      EXPECT_EQ(sink_.controls.checksum, "PREV3");
    }
    // Nothing half-written, no temporary left behind.
    EXPECT_EQ(DirectoryNames(programDir_),
              c.image ? std::vector<std::string>{"corvexa.bin"} : std::vector<std::string>{});
  }
}

TEST_F(DataFileTest, FileThatCannotBeOpenedLogsNoCheck) {
  const std::string path = (dir_.Path() / "in" / "missing.hex").string();
  EXPECT_FALSE(Open(path));
  EXPECT_EQ(sink_.log, (std::vector<std::string>{"File Open: ", path, "Error!!", ""}));
  EXPECT_TRUE(state_.imageFilePath.empty());
  EXPECT_FALSE(Open((dir_.Path() / "in").string()));  // a directory is no data file either
  EXPECT_TRUE(DirectoryNames(programDir_).empty());
}

#ifndef _WIN32  // named pipes in the file system and /dev/null: POSIX
// A named pipe with no writer would block an ordinary open for ever, and a device never ends.
// Neither is a data file: refused like a file that cannot be opened, without blocking.
TEST_F(DataFileTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
  const fs::path fifo = dir_.Path() / "in" / "pipe.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should an open block on the pipe, this writer lets it go on, so the test ends and fails
  // on what the load then logs instead of hanging. It opens only once a reader is waiting.
  std::atomic<bool> done{false};
  std::thread unblocker([&] {
    while (!done) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (const fs::path& path : {fifo, dir_.Path() / "in", fs::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    sink_.log.clear();
    EXPECT_FALSE(Open(path.string()));
    EXPECT_EQ(sink_.log, (std::vector<std::string>{"File Open: ", path.string(), "Error!!", ""}));
    EXPECT_TRUE(state_.imageFilePath.empty());
    EXPECT_TRUE(DirectoryNames(programDir_).empty());
    EXPECT_EQ(DataFileProblemText(state_.refusal), "cannot be opened: it is not a regular file");
  }
  done = true;
  unblocker.join();
}
#endif

TEST_F(DataFileTest, FailedLoadLeavesThePreviousImageUntouched) {
  ASSERT_TRUE(Open(Source("good.bin", Bytes(300, 1))));
  const auto before = ReadFile(ImagePath());
  // Valid up to its last record, so a writer that streamed as it read would have begun.
  const std::string bad =
      Lines({Record(0, 0, kB), Record(0, 0x10, kB), Record(0, 0x20, kB), Record(7, 0, {1}), kEof});
  EXPECT_FALSE(Open(Source("bad.hex", ToBytes(bad))));
  EXPECT_EQ(ReadFile(ImagePath()), before);
  EXPECT_EQ(DirectoryNames(programDir_), std::vector<std::string>{"corvexa.bin"});
  EXPECT_TRUE(state_.imageFilePath.empty());
  EXPECT_TRUE(state_.sourceFilePath.empty());
}

TEST_F(DataFileTest, BinaryPastTheSizeBoundIsRefusedUnread) {
  const fs::path big = dir_.Path() / "in" / "big.bin";
  WriteFile(big, std::vector<uint8_t>{0x00});
  fs::resize_file(big, kMaxImageBytes + 1);  // sparse: costs no disk
  EXPECT_FALSE(Open(big.string()));
  EXPECT_EQ(sink_.log,
            (std::vector<std::string>{"File Open: ", big.string(), "File Check..", "Error!!", ""}));
  EXPECT_TRUE(DirectoryNames(programDir_).empty());
  // The reason names the file's length and the limit.
  EXPECT_EQ(state_.refusal.fault, DataFileFault::kTooLarge);
  EXPECT_EQ(DataFileProblemText(state_.refusal),
            "is 67108865 bytes long, more than the largest image of 64 MiB (addresses 00000000 "
            "to 03FFFFFF)");
}

TEST_F(DataFileTest, CopyThatCannotBeWrittenFails) {
  programDir_ = (dir_.Path() / "no such dir").string() + "/";
  const std::string path = Source("a.bin", Bytes(16, 0));
  EXPECT_FALSE(Open(path));
  EXPECT_EQ(sink_.log, (std::vector<std::string>{"File Open: ", path, "File Check..",
                                                 "File Conversion..", "Error!!", ""}));
  EXPECT_TRUE(state_.imageFilePath.empty());
  // Beside the log line, the operator is told what the system said.
  ASSERT_EQ(sink_.errors.size(), 1u);
  EXPECT_EQ(sink_.errors[0], "Cannot write the image file " + programDir_ + "corvexa.bin: " +
                                 std::strerror(ENOENT));
}

// Windows cannot rename a file over one that is open, and the image is held open.
#ifndef _WIN32
TEST_F(DataFileTest, ImageFileItselfCanBeOpened) {
  ASSERT_TRUE(Open(Source("first.bin", Bytes(64, 9))));
  EXPECT_TRUE(Open(ImagePath()));
  EXPECT_EQ(ReadFile(ImagePath()), Bytes(64, 9));
}
#endif

// What the records name: the bytes File Open read, all of them, taken as they were read.
TEST_F(DataFileTest, TheDigestIsOfTheFileAsItWasReadWhole) {
  const auto digest = [](const std::vector<uint8_t>& bytes) {
    platform::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    std::array<uint8_t, 32> d;
    EXPECT_TRUE(hash.Finish(d));
    return platform::Sha256Text(d);
  };
  // Text after the end record is not converted, but it is the file's.
  const std::vector<uint8_t> hex = ToBytes(kTwoBlocks + "trailing notes\n");
  const std::vector<uint8_t> binary = Bytes(3000, 0x5A);
  state_.digestSource = true;
  for (const auto& [name, content] : {std::pair{"a.hex", hex}, std::pair{"a.bin", binary}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Open(Source(name, content)));
    EXPECT_EQ(state_.sourceSha256, digest(content));
  }
  EXPECT_FALSE(Open(Source("bad.hex", ToBytes(":xyz"))));
  EXPECT_TRUE(state_.sourceSha256.empty());
}

TEST_F(DataFileTest, ConvertHexToImageNeedsAnEndAddress) {
  state_.sourceFilePath = Source("a.hex", ToBytes(kTwoBlocks));
  state_.imageFilePath = ImagePath();
  state_.dataEndAddress = 0;
  DataFileContent content;
  EXPECT_FALSE(ConvertHexToImage(state_, sink_, content));
  EXPECT_EQ(sink_.log, std::vector<std::string>{"File Conversion.."});
  EXPECT_FALSE(fs::exists(ImagePath()));
}

TEST_F(DataFileTest, CheckDataFileReportsKindAndRange) {
  DataFileContent content;
  EXPECT_EQ(CheckDataFile(Source("a.bin", Bytes(256, 0)), state_, sink_, content),
            DataFileCheck::kBinary);
  EXPECT_EQ(state_.dataEndAddress, 0xFFu);
  EXPECT_EQ(CheckDataFile(Source("a.hex", ToBytes(kTwoBlocks)), state_, sink_, content),
            DataFileCheck::kIntelHex);
  EXPECT_EQ(state_.dataEndAddress, 0x10Fu);
  // The type 0x04 record counts as two bytes at 0x10000.
  EXPECT_EQ(CheckDataFile(Source("b.hex", ToBytes(Lines({Record(4, 0, {0, 1}),
                                                         Record(0, 0, kA), kEof}))),
                          state_, sink_, content),
            DataFileCheck::kIntelHex);
  EXPECT_EQ(state_.dataEndAddress, 0x10001u);
  EXPECT_EQ(CheckDataFile(Source("c.hex", ToBytes(":xyz")), state_, sink_, content),
            DataFileCheck::kInvalid);
  EXPECT_EQ(state_.dataEndAddress, 0u);
  EXPECT_EQ(sink_.log, std::vector<std::string>(4, "File Check.."));
}

// What a file holds decides how it is read; a file that only begins like S-records or ELF is
// the binary image it always was, and open-binary reads anything as one.
TEST_F(DataFileTest, ReadsEachFormatByWhatItHolds) {
  const auto a = Bytes(32, 0x20);
  auto placed = Blank(0x220);
  std::copy(a.begin(), a.end(), placed.begin() + 0x200);
  const std::string srec =
      Lines({SRecord(0, 0, {'a', 'p', 'p'}), SRecord(1, 0x200, a), SRecord(5, 1, {}),
             SRecord(9, 0, {})});
  testing::ElfLayout layout;
  layout.segments = {{PT_LOAD, 0x200, 0x8000, a}};
  const std::vector<uint8_t> elf = testing::MakeElf(layout);
  std::vector<uint8_t> s0Binary = {'S', '0', 0x00, 0x13, 0x37, 0xFF};
  for (int i = 0; i < 300; ++i) s0Binary.push_back(uint8_t(i * 7));
  std::vector<uint8_t> elfBinary = {0x7F, 'E', 'L', 'F', 9, 9, 9};
  for (int i = 0; i < 300; ++i) elfBinary.push_back(uint8_t(i * 13));
  const std::vector<uint8_t> elfCut(elf.begin(), elf.begin() + 30);
  // A valid first record, then bytes: S-records, refused at the second record.
  std::vector<uint8_t> srecThenBinary = ToBytes(Lines({SRecord(1, 0, a)}));
  srecThenBinary.insert(srecThenBinary.end(), {0x00, 0x01, 0x02});
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    DataFileReading reading;
    DataFileFormat format;
    std::optional<std::vector<uint8_t>> image;
    std::string imageName = {};
    DataFileFault fault = DataFileFault::kNone;
  } cases[] = {
      {"S-records", ToBytes(srec), DataFileReading::kByContent, DataFileFormat::kSRecord,
       placed, "app"},
      {"ELF", elf, DataFileReading::kByContent, DataFileFormat::kElf, placed},
      {"binary beginning with S0", s0Binary, DataFileReading::kByContent,
       DataFileFormat::kBinary, s0Binary},
      {"binary beginning with the ELF magic", elfBinary, DataFileReading::kByContent,
       DataFileFormat::kBinary, elfBinary},
      {"ELF cut within its header", elfCut, DataFileReading::kByContent,
       DataFileFormat::kBinary, elfCut},
      {"S-records opened as binary", ToBytes(srec), DataFileReading::kBinary,
       DataFileFormat::kBinary, ToBytes(srec)},
      {"ELF opened as binary", elf, DataFileReading::kBinary, DataFileFormat::kBinary, elf},
      {"Intel hex opened as binary", ToBytes(kTwoBlocks), DataFileReading::kBinary,
       DataFileFormat::kBinary, ToBytes(kTwoBlocks)},
      {"a valid S-record, then binary", srecThenBinary, DataFileReading::kByContent,
       DataFileFormat::kSRecord, std::nullopt, {}, DataFileFault::kNotARecord},
      {"ELF with nothing to load", [] {
         testing::ElfLayout empty;
         return testing::MakeElf(empty);
       }(),
       DataFileReading::kByContent, DataFileFormat::kElf, std::nullopt, {},
       DataFileFault::kNoLoadableSegment},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.log.clear();
    const std::string path = Source("format" + std::to_string(n++) + ".bin", c.content);
    EXPECT_EQ(OpenDataFile(path, programDir_, state_, texts_, sink_, c.reading),
              c.image.has_value());
    const std::vector<std::string> loaded = {"File Open: ", path, "File Check..",
                                             "File Conversion..", "File Checksum..", "OK!!", ""};
    const std::vector<std::string> refused = {"File Open: ", path, "File Check..", "Error!!", ""};
    EXPECT_EQ(sink_.log, c.image ? loaded : refused);
    EXPECT_EQ(state_.refusal.fault, c.fault);
    if (!c.image) {
      EXPECT_EQ(state_.refusal.format, c.format);
      EXPECT_TRUE(state_.imageFilePath.empty());
      continue;
    }
    EXPECT_EQ(state_.format, c.format);
    EXPECT_EQ(state_.imageName, c.imageName);
    EXPECT_EQ(ReadFile(ImagePath()), *c.image);
    EXPECT_EQ(texts_.endAddress, AddressToText(uint32_t(c.image->size() - 1)));
    EXPECT_EQ(texts_.checksum, SumText(*c.image));
  }
}

TEST_F(DataFileTest, SetRangeFromImageNeedsAnImage) {
  EXPECT_FALSE(SetRangeFromImage(state_, texts_, sink_));
  EXPECT_TRUE(sink_.events.empty());
}

// The image only changes under its name by the rename: an unfinished write leaves the old one.
TEST_F(DataFileTest, PendingFileReplacesOnlyOnCommit) {
  WriteFile(ImagePath(), std::string("old"));
  {
    PendingFile file(ImagePath());
    ASSERT_TRUE(file.Ok());
    ASSERT_TRUE(file.Write(Bytes(8, 1)));
    EXPECT_EQ(ReadFile(ImagePath()), ToBytes("old"));
  }  // abandoned
  EXPECT_EQ(ReadFile(ImagePath()), ToBytes("old"));
  EXPECT_EQ(DirectoryNames(programDir_), std::vector<std::string>{"corvexa.bin"});
  PendingFile file(ImagePath());
  ASSERT_TRUE(file.Write(Bytes(8, 1)));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(ImagePath()), Bytes(8, 1));
  EXPECT_EQ(DirectoryNames(programDir_), std::vector<std::string>{"corvexa.bin"});
}

#ifndef _WIN32  // a file size limit in a forked child: POSIX only
// A write the system refuses (here past a file size limit, as on a full disk) fails with the
// system's reason, and leaves neither the temporary nor a new file under the name.
TEST_F(DataFileTest, PendingFileReportsWhyAWriteFailed) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    PendingFile file(ImagePath());
    const bool wrote = file.Write(std::vector<uint8_t>(8192, 1));
    const int error = file.Error();
    const bool committed = file.Commit();
    _exit(!wrote && error == EFBIG && !committed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(DirectoryNames(programDir_).empty());
}
#endif

TEST_F(DataFileTest, ParseDataRange) {
  struct Case {
    const char* start;
    const char* end;
    bool ok;
    const char* startShown;  // what the controls show afterwards
    const char* endShown;
    uint32_t startValue, endValue;
  };
  const Case cases[] = {
      {"1f", "100", true, "0000001F", "00000100", 0x1F, 0x100},
      {"0", "FFFFFFFF", true, "00000000", "FFFFFFFF", 0, 0xFFFFFFFF},
      {"100", "100", false, "00000100", "00000100", 0x100, 0x100},
      {"200", "100", false, "00000200", "00000100", 0x200, 0x100},
      {"", "100", false, "", "100", 7, 7},
      {"1", "", false, "1", "", 7, 7},
      {"XYZ", "100", false, "XYZ", "100", 7, 7},
      // The start is stored before the end fails; nothing is shown then.
      {"10", "1G", false, "10", "1G", 0x10, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    state_.dataStartAddress = state_.dataEndAddress = 7;
    sink_.controls = {c.start, c.end, "CS"};
    EXPECT_EQ(ParseDataRange(state_, texts_, sink_), c.ok);
    EXPECT_EQ(sink_.controls.startAddress, c.startShown);
    EXPECT_EQ(sink_.controls.endAddress, c.endShown);
    EXPECT_EQ(state_.dataStartAddress, c.startValue);
    EXPECT_EQ(state_.dataEndAddress, c.endValue);
  }
}

}  // namespace
}  // namespace ordevan
