// Data files through the headless front end: S-records and ELF read by what they hold (the
// step says which, and the S-records' name), open-binary reading any file raw, --dry-run
// checking a job's ELF file, and a refused file named with its reason on standard error.
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "ElfTestSupport.h"
#include "ImageTestSupport.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Lines;
using testing::RunCli;
using testing::SRecord;
using testing::WriteFile;

class DataFileCli : public ::testing::Test {
 protected:
  DataFileCli() {
    fs::create_directories(data_);
    fs::create_directories(outputs_);
  }
  std::string File(const std::string& name, const std::string& content) {
    WriteFile(dir_.Path() / name, content);
    return (dir_.Path() / name).string();
  }
  std::string File(const std::string& name, const std::vector<uint8_t>& content) {
    WriteFile(dir_.Path() / name, content);
    return (dir_.Path() / name).string();
  }
  testing::CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", data_.string()});
    return RunCli(args, outputs_);
  }

  ordevan::testing::TempDir dir_;
  fs::path data_ = dir_.Path() / "data";
  fs::path outputs_ = dir_.Path() / "outputs";
};

const std::string kSRecords = Lines({SRecord(0, 0, {'b', 'o', 'o', 't'}),
                                     SRecord(1, 0x100, Bytes(32, 1)), SRecord(5, 1, {}),
                                     SRecord(9, 0x100, {})});

TEST_F(DataFileCli, OpenReadsSRecordsAndElfAndSaysSo) {
  const auto srec = Cli({"open", File("boot.s19", kSRecords)});
  EXPECT_EQ(srec.exitCode, 0) << srec.err;
  // 0xFF below 0x100, then the 32 bytes 1..32.
  EXPECT_NE(srec.out.find("range: 00000000 0000011F\nfile checksum: 0110\nformat: s-record\n"
                          "name: boot\n"),
            std::string::npos)
      << srec.out;

  testing::ElfLayout layout;
  layout.is64 = true;
  layout.bigEndian = true;
  layout.segments = {{PT_LOAD, 0x100, 0x20000000, Bytes(32, 1)}};
  const auto elf = Cli({"open", File("boot.elf", testing::MakeElf(layout))});
  EXPECT_EQ(elf.exitCode, 0) << elf.err;
  EXPECT_NE(elf.out.find("range: 00000000 0000011F\nfile checksum: 0110\nformat: elf\n"),
            std::string::npos)
      << elf.out;

  const auto raw = Cli({"open-binary", File("boot.s19", kSRecords)});
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_NE(raw.out.find("range: 00000000 " + AddressToText(uint32_t(kSRecords.size() - 1)) +
                         "\nfile checksum: "),
            std::string::npos)
      << raw.out;
  EXPECT_EQ(raw.out.find("format:"), std::string::npos) << raw.out;
}

TEST_F(DataFileCli, ARefusedFileIsNamedWithItsReason) {
  std::string badCount = kSRecords;
  badCount.replace(badCount.find(SRecord(5, 1, {})), SRecord(5, 1, {}).size(), SRecord(5, 2, {}));
  testing::ElfLayout overlapping;
  overlapping.segments = {{PT_LOAD, 0x100, 0, Bytes(32, 1)}, {PT_LOAD, 0x110, 0, Bytes(8, 1)}};
  const fs::path big = dir_.Path() / "big.bin";
  WriteFile(big, std::vector<uint8_t>{0});
  fs::resize_file(big, kMaxImageBytes + 1);  // sparse
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {File("count.s19", badCount),
       "is refused as Motorola S-records: record 3 counts 2 data records, but 1 come before it"},
      {File("overlap.elf", testing::MakeElf(overlapping)),
       "is refused as ELF: program header 1 places data at 00000110 where program header 0 "
       "placed data already"},
      {big.string(),
       "is 67108865 bytes long, more than the largest image of 64 MiB (addresses 00000000 to "
       "03FFFFFF)"},
      {(dir_.Path() / "missing.hex").string(), "cannot be opened (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = Cli({"open", c.file});
    EXPECT_EQ(run.exitCode, 1);
    // The log keeps its lines; the reason goes beside it.
    EXPECT_NE(run.out.find("Error!!"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("open failed: the file " + c.file + " " + c.reason + "\n"),
              std::string::npos)
        << run.err;
  }
}

TEST_F(DataFileCli, DryRunLoadsTheJobsElfFile) {
  testing::ElfLayout layout;
  layout.segments = {{PT_LOAD, 0x100, 0x20000000, Bytes(32, 1)}};
  File("app.elf", testing::MakeElf(layout));
  const std::string job = File("app.job", "device S3F94C8\nopen app.elf\n");
  const auto run = Cli({"--dry-run", "--job", job});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("step 2: open " + (dir_.Path() / "app.elf").string() +
                         ": range: 00000000 0000011F, file checksum: 0110, format: elf\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace ordevan
