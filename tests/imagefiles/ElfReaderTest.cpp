// The ELF reader: loadable segments placed by their physical address in either class and byte
// order, what is not data (memory beyond the file size, other program headers), each refusal
// with its program header, and which headers count as ELF at all.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "ElfTestSupport.h"
#include "ImageTestSupport.h"
#include "imagefiles/ElfImage.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::ElfLayout;
using testing::ElfSegment;
using testing::MakeElf;

// The bound defaults to the real image limit; a test can pass a smaller one and probe the edge
// without building a huge file.
DataImageRead Read(const std::vector<uint8_t>& file, uint64_t bound = kMaxImageBytes) {
  MemoryByteSource source(file);
  return ReadElfImage(source, bound);
}

// A refused read comes back as an empty vector, so comparing it with the expected bytes fails
// instead of dereferencing a missing image.
std::vector<uint8_t> Image(const DataImageRead& read) {
  if (!read.image) return {};
  const auto s = read.image->Span();
  return {s.begin(), s.end()};
}

TEST(ElfReader, PlacesLoadableSegmentsAtTheirPhysicalAddressInEveryClassAndOrder) {
  const auto text = Bytes(40, 0x11), data = Bytes(12, 0x80), note = Bytes(8, 0x55);
  // The image runs from address 0 to the end of the highest segment with file data, here 0x2000 +
  // 12 = 0x200C bytes, and gaps stay 0xFF. The note at 0x3000 and the memory-only segment at
  // 0x4000 would lengthen it if the reader placed them.
  std::vector<uint8_t> want(0x2000 + data.size(), 0xFF);
  std::copy(text.begin(), text.end(), want.begin() + 0x100);
  std::copy(data.begin(), data.end(), want.begin() + 0x2000);
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + "-bit, " + (big ? "big" : "little") +
                   "-endian");
      ElfLayout l;
      l.is64 = is64;
      l.bigEndian = big;
      // The segment at 0x2000 comes before the one at 0x100, so a reader that relies on ascending
      // addresses fails here.
      l.segments = {
          // Data kept in flash at 0x2000 and run from RAM: the physical address counts, and
          // the memory beyond the file's bytes (.bss) is no data.
          {PT_LOAD, 0x2000, 0x20000000, data, 0x400},
          {PT_NOTE, 0x3000, 0x3000, note},
          {PT_LOAD, 0x100, 0x08000100, text},
          {PT_LOAD, 0x4000, 0x20001000, {}, 0x800},  // memory only
      };
      const DataImageRead read = Read(MakeElf(l));
      ASSERT_FALSE(read.problem.Refused()) << DataFileProblemText(read.problem);
      EXPECT_EQ(read.problem.format, DataFileFormat::kElf);
      EXPECT_EQ(Image(read), want);
      // The sum takes in the 0xFF fill of the gaps as well as the segments' own bytes.
      EXPECT_EQ(read.byteSum, std::accumulate(want.begin(), want.end(), 0u));
    }
  }
}

// The row at 0x100000000 is built as 64-bit because a 32-bit field would cut that address to 0,
// which is within range.
TEST(ElfReader, RefusesEachFaultWithItsProgramHeader) {
  using F = DataFileFault;
  const auto d = Bytes(32, 3);
  auto layout = [&](std::vector<ElfSegment> segments, bool is64 = false) {
    ElfLayout l;
    l.is64 = is64;
    l.segments = std::move(segments);
    return l;
  };
  // Takes bytes off the end of a copy. MakeElf writes segment data last, so dropping one byte
  // shortens the last segment and leaves the headers whole.
  auto cut = [](std::vector<uint8_t> file, std::size_t drop) {
    file.resize(file.size() - drop);
    return file;
  };
  ElfLayout wrongEntry = layout({{PT_LOAD, 0, 0, d}});
  // Changes the entry size stated in the ELF header to 36; the program header itself is still
  // written with 32 bytes.
  wrongEntry.phentsizeDelta = 4;
  ElfLayout extended = layout({{PT_LOAD, 0, 0, d}}, true);
  extended.extendedCount = true;
  // The program headers end the file: cutting into them leaves the segment's data out too.
  ElfLayout headersLast = layout({{PT_LOAD, 0, 0, {}}, {PT_LOAD, 0, 0, {}}});
  // The numbers expected in the refusal: where is the zero-based index of the program header at
  // fault, address the place in the image, and other the earlier header it collides with. In the
  // overlap row, header 2 covers 0x100 to 0x11F and header 0 starts at 0x110, so the first shared
  // address is 0x110. Faults tied to no single header leave all three at 0.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    F fault;
    uint64_t where = 0;
    uint64_t address = 0;
    uint64_t other = 0;
  } cases[] = {
      {"no program headers", MakeElf(layout({})), F::kNoLoadableSegment},
      {"loadable segments without file data",
       MakeElf(layout({{PT_LOAD, 0, 0, {}, 64}, {PT_NOTE, 0, 0, d}})), F::kNoLoadableSegment},
      {"program headers of the wrong size", MakeElf(wrongEntry), F::kBadProgramHeaders},
      {"the count kept in the section headers", MakeElf(extended), F::kBadProgramHeaders},
      {"program headers cut off", cut(MakeElf(headersLast), 10), F::kTruncatedHeaders},
      {"a segment's data cut off",
       cut(MakeElf(layout({{PT_LOAD, 0, 0, d}, {PT_LOAD, 0x100, 0, d}})), 1),
       F::kTruncatedSegment, 1},
      {"a segment reaching past the bound",
       MakeElf(layout({{PT_LOAD, 0, 0, d}, {PT_LOAD, kMaxImageBytes - 16, 0, d}})),
       F::kPastBound, 1, kMaxImageBytes - 16},
      {"a segment far past the bound, 64-bit",
       MakeElf(layout({{PT_LOAD, 0x100000000ull, 0, d}}, true)), F::kPastBound, 0,
       0x100000000ull},
      {"two segments over the same address",
       MakeElf(layout({{PT_LOAD, 0x110, 0, d}, {PT_LOAD, 0x1000, 0, d}, {PT_LOAD, 0x100, 0, d}})),
       F::kOverlap, 2, 0x110, 0},
      {"one byte at address 0", MakeElf(layout({{PT_LOAD, 0, 0, {7}}})), F::kEndsAtZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataImageRead read = Read(c.file);
    EXPECT_EQ(read.problem.fault, c.fault) << DataFileProblemText(read.problem);
    EXPECT_EQ(read.problem.where, c.where);
    EXPECT_EQ(read.problem.address, c.address);
    EXPECT_EQ(read.problem.other, c.other);
    // A refusal must not hand out a partly filled image, even when earlier segments were fine.
    EXPECT_FALSE(read.image.has_value());
  }
  // Picks the overlap row by position, so adding or moving a row before it means changing this
  // index.
  const DataImageRead overlap = Read(cases[8].file);
  EXPECT_EQ(DataFileProblemText(overlap.problem),
            "is refused as ELF: program header 2 places data at 00000110 where program header 0 "
            "placed data already");
}

TEST(ElfReader, DataMayEndRightAtTheBound) {
  ElfLayout l;
  // The bound is exclusive: 0xFF0 + 16 = 0x1000 just fits, and one address higher the last byte
  // would land on 0x1000 itself.
  l.segments = {{PT_LOAD, 0xFF0, 0, Bytes(16, 1)}};
  const DataImageRead fits = Read(MakeElf(l), 0x1000);
  ASSERT_TRUE(fits.image.has_value()) << DataFileProblemText(fits.problem);
  EXPECT_EQ(fits.image->Size(), 0x1000u);
  l.segments[0].paddr = 0xFF1;
  EXPECT_EQ(Read(MakeElf(l), 0x1000).problem.fault, DataFileFault::kPastBound);
}

TEST(ElfReader, OnlyAValidHeaderIsElf) {
  ElfLayout l;
  l.segments = {{PT_LOAD, 0x100, 0, Bytes(16, 1)}};
  const std::vector<uint8_t> good = MakeElf(l);
  l.is64 = true;
  l.bigEndian = true;
  const std::vector<uint8_t> good64 = MakeElf(l);
  EXPECT_TRUE(StartsAsElf(good, good.size()));
  EXPECT_TRUE(StartsAsElf(good64, good64.size()));
  // Changes one byte in a copy of the valid 32-bit little-endian file, so a rejection can only
  // come from that field. The offsets in the table hold for this class only: EI_NIDENT + 24 is the
  // low byte of the header size, 52 here, and 64 is the size for the other class.
  auto with = [&](std::size_t at, uint8_t value) {
    auto f = good;
    f[at] = value;
    return f;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> start;
  } lookalikes[] = {
      {"no magic", with(1, 'e')},
      {"class 3", with(EI_CLASS, 3)},
      {"byte order 0", with(EI_DATA, 0)},
      {"identification version 0", with(EI_VERSION, 0)},
      {"header version 0", with(EI_NIDENT + 4, 0)},
      {"header size of the other class", with(EI_NIDENT + 24, 64)},
      {"cut within the header", {good.begin(), good.begin() + 40}},
      {"the magic and random bytes", [] {
         // Long enough to hold a whole header, so length is not what rules it out; the first byte
         // after the magic is 11, which is no valid class.
         std::vector<uint8_t> f = {0x7F, 'E', 'L', 'F'};
         for (int i = 0; i < 200; ++i) f.push_back(uint8_t(i * 37 + 11));
         return f;
       }()},
  };
  for (const auto& c : lookalikes) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(StartsAsElf(c.start, c.start.size()));
  }
}

}  // namespace
}  // namespace ordevan
