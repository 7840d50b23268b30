// The S-record and ELF readers against the independent tools on the machine: random images
// (gaps, high addresses, every record width, several record lengths) are written as S-records
// by srec_cat and linked into ELF files by ld (each piece its own segment, loaded at a
// physical address other than its virtual one, the last with memory beyond its data) in both
// classes and byte orders. File Open reads each, and its image must be byte for byte what
// srec_cat and objcopy make of the same file as binary, and what File Open makes of the same
// image written as Intel hex by srec_cat: the same range, file checksum and SHA-256.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "imagefiles/DataFile.h"
#include "platform/Sha256.h"
#include "support/TempDir.h"

extern char** environ;

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;
using testing::WriteFile;

// Runs a tool to its end, its standard output into `out` (or nowhere); true when it exits 0.
bool RunTool(const std::vector<std::string>& args, const fs::path& out = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string target = out.empty() ? "/dev/null" : out.string();
  posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // srec_cat warns of what it was not asked for (no start address); only failures matter.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whole, in one read: the images reach 64 MiB.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  std::vector<uint8_t> bytes(ec ? 0 : std::size_t(size));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  return bytes;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string Sha256Of(const std::vector<uint8_t>& bytes) {
  platform::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  std::array<uint8_t, 32> digest{};
  if (!sha.Finish(digest)) return {};
  std::string text;
  for (uint8_t b : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

struct Piece {
  uint64_t address;
  std::vector<uint8_t> bytes;
};

struct ImageCase {
  std::vector<Piece> pieces;  // rising, never touching, so each is a section of its own
  int addressLength;          // 2, 3 or 4: S1, S2 or S3
  int blockSize;              // data bytes per record
  bool startAddress;          // an S7/S8/S9 record with a start address
};

ImageCase MakeCase(std::mt19937_64& random, int index) {
  auto below = [&](uint64_t n) { return random() % n; };
  ImageCase c;
  c.addressLength = 2 + index % 3;
  const int blockSizes[] = {16, 32, 64, 250};
  c.blockSize = blockSizes[below(4)];
  c.startAddress = below(2) == 0;
  // S1 reaches 64 KiB, S2 16 MiB; S3 goes higher in a few of the images, up to the bound.
  const uint64_t limit =
      c.addressLength == 2 ? 0x10000 : c.addressLength == 3 ? 0x1000000 : 0x40000;
  uint64_t at = below(0x400);
  const int pieces = 1 + int(below(5));
  for (int p = 0; p < pieces && at + 8 < limit; ++p) {
    const std::size_t n = std::size_t(std::min<uint64_t>(2 + below(3000), limit - at - 1));
    Piece piece{at, std::vector<uint8_t>(n)};
    for (auto& b : piece.bytes) b = uint8_t(random());
    c.pieces.push_back(std::move(piece));
    // A gap of at least one byte; now and then a long one.
    at += n + 1 + (below(3) == 0 ? below(limit / 4) : below(200));
  }
  if (index == 11) {
    // Past the 24 bits of S2 (the image's last bytes below the bound cost too much time here:
    // the readers' own tests take those).
    c.pieces.push_back({0x1000000 + below(0x1000), std::vector<uint8_t>(300 + below(300))});
    for (auto& b : c.pieces.back().bytes) b = uint8_t(random());
  }
  return c;
}

struct Loaded {
  bool ok = false;
  std::vector<uint8_t> image;
  DataInformationTexts texts;
  DataFileFormat format = DataFileFormat::kBinary;
  std::string name;
};

Loaded Load(const fs::path& file, const fs::path& programDir) {
  ImageState state;
  DataInformationTexts texts;
  RecordingSink sink;
  Loaded l;
  l.ok = OpenDataFile(file.string(), programDir.string() + "/", state, texts, sink);
  if (!l.ok) return l;
  l.image = ReadFile(programDir / "corvexa.bin");
  l.texts = texts;
  l.format = state.format;
  l.name = state.imageName;
  return l;
}

// The linker script that gives each section of the S-record file's conversion its own
// segment, at its own physical address and a virtual address elsewhere, the last with
// memory beyond its data.
std::string LinkerScript(const ImageCase& c) {
  std::string phdrs = "PHDRS {", sections = "SECTIONS {\n";
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    phdrs += " p" + n + " PT_LOAD;";
    sections += "  .sec" + n + " " + Hex(c.pieces[i].address + 0x20000000) + " : AT(" +
                Hex(c.pieces[i].address) + ") { *(.sec" + n + ") } :p" + n + "\n";
  }
  sections += "  .bss (NOLOAD) : { . = . + 0x200; } :p" + std::to_string(c.pieces.size()) +
              "\n  /DISCARD/ : { *(*) }\n}\n";
  return phdrs + " }\n" + sections;
}

TEST(ToolDifferential, SRecordsAndElfReadAsTheToolsAndAsIntelHexReadThem) {
  for (const char* tool : {"srec_cat", "objcopy", "ld"}) {
    ASSERT_TRUE(RunTool({"sh", "-c", std::string("command -v ") + tool})) << tool << " is missing";
  }
  testing::TempDir dir;
  const fs::path d = dir.Path();
  fs::create_directories(d / "console");
  std::mt19937_64 random(424242);
  const struct {
    const char* objectFormat;  // what objcopy makes of the S-records for ld
    const char* emulation;
    const char* outputFormat;  // what ld writes
  } elfKinds[] = {
      {"elf32-i386", "elf_i386", "elf32-i386"},
      {"elf32-i386", "elf_i386", "elf32-big"},
      {"elf64-x86-64", "elf_x86_64", "elf64-x86-64"},
      {"elf64-x86-64", "elf_x86_64", "elf64-big"},
  };
  for (int i = 0; i < 12; ++i) {
    const ImageCase c = MakeCase(random, i);
    SCOPED_TRACE("image " + std::to_string(i) + ": S" + std::to_string(c.addressLength - 1) +
                 ", " + std::to_string(c.pieces.size()) + " pieces up to " +
                 Hex(c.pieces.back().address + c.pieces.back().bytes.size()));
    const std::string name = "image" + std::to_string(i);
    // The pieces as binary files, then srec_cat puts them together.
    std::vector<std::string> make = {"srec_cat"};
    for (std::size_t p = 0; p < c.pieces.size(); ++p) {
      const fs::path piece = d / ("piece" + std::to_string(p) + ".bin");
      WriteFile(piece, c.pieces[p].bytes);
      make.insert(make.end(), {piece.string(), "-binary", "-offset", Hex(c.pieces[p].address)});
    }
    const fs::path srec = d / "image.srec";
    make.insert(make.end(), {"-o", srec.string(), "-motorola",
                             "-address-length=" + std::to_string(c.addressLength),
                             "-obs=" + std::to_string(c.blockSize), "-header", name});
    if (c.startAddress) make.push_back("-execution-start-address=" + Hex(c.pieces[0].address));
    ASSERT_TRUE(RunTool(make));
    const uint64_t end = c.pieces.back().address + c.pieces.back().bytes.size();

    // srec_cat's own reading, blanks 0xFF from address 0.
    const fs::path srecBin = d / "srec.bin";
    ASSERT_TRUE(RunTool({"srec_cat", srec.string(), "-fill", "0xFF", "0", Hex(end), "-o", "-",
                     "-binary"},
                    srecBin));
    const std::vector<uint8_t> want = ReadFile(srecBin);
    ASSERT_EQ(want.size(), end);

    const Loaded fromSrec = Load(srec, d / "console");
    ASSERT_TRUE(fromSrec.ok);
    EXPECT_EQ(fromSrec.format, DataFileFormat::kSRecord);
    EXPECT_EQ(fromSrec.name, name);
    ASSERT_TRUE(fromSrec.image == want) << "the S-record image differs from srec_cat's";

    // The same image as Intel hex.
    const fs::path hex = d / "image.hex";
    ASSERT_TRUE(RunTool({"srec_cat", srec.string(), "-o", hex.string(), "-intel",
                     "-obs=" + std::to_string(std::min(c.blockSize, 255))}));
    const Loaded fromHex = Load(hex, d / "console");
    ASSERT_TRUE(fromHex.ok);
    EXPECT_EQ(fromHex.format, DataFileFormat::kIntelHex);
    ASSERT_TRUE(fromHex.image == fromSrec.image);
    EXPECT_EQ(fromHex.texts.startAddress, fromSrec.texts.startAddress);
    EXPECT_EQ(fromHex.texts.endAddress, fromSrec.texts.endAddress);
    EXPECT_EQ(fromHex.texts.checksum, fromSrec.texts.checksum);
    const std::string sha = Sha256Of(fromSrec.image);
    EXPECT_EQ(Sha256Of(fromHex.image), sha);

    // The S-records as an object file, linked as ELF of each class and byte order.
    WriteFile(d / "image.ld", LinkerScript(c));
    for (const auto& k : elfKinds) {
      SCOPED_TRACE(k.outputFormat);
      const fs::path object = d / "image.o", elf = d / "image.elf", bin = d / "objcopy.bin";
      ASSERT_TRUE(RunTool({"objcopy", "-I", "srec", "-O", k.objectFormat, srec.string(),
                       object.string()}));
      ASSERT_TRUE(RunTool({"ld", "-m", k.emulation, "-N", "--oformat", k.outputFormat, "-T",
                       (d / "image.ld").string(), object.string(), "-o", elf.string()}));
      ASSERT_TRUE(RunTool({"objcopy", "-I", k.outputFormat, "-O", "binary", "--gap-fill", "0xFF",
                       elf.string(), bin.string()}));
      // objcopy's image starts at the lowest address placed; below it the console's is blank.
      std::vector<uint8_t> fromObjcopy(c.pieces.front().address, 0xFF);
      const std::vector<uint8_t> placed = ReadFile(bin);
      fromObjcopy.insert(fromObjcopy.end(), placed.begin(), placed.end());
      const Loaded fromElf = Load(elf, d / "console");
      ASSERT_TRUE(fromElf.ok);
      EXPECT_EQ(fromElf.format, DataFileFormat::kElf);
      ASSERT_TRUE(fromElf.image == fromObjcopy) << "the ELF image differs from objcopy's";
      ASSERT_TRUE(fromElf.image == fromSrec.image);
      EXPECT_EQ(fromElf.texts.endAddress, fromSrec.texts.endAddress);
      EXPECT_EQ(fromElf.texts.checksum, fromSrec.texts.checksum);
      EXPECT_EQ(Sha256Of(fromElf.image), sha);
    }
  }
}

}  // namespace
}  // namespace ordevan
