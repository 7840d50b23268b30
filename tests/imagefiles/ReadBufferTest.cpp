#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "access/Passwords.h"
#include "imagefiles/ReadBuffer.h"
#include "session/Connection.h"
#include "link/Packet.h"
#include "operations/OperationsFixture.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

using testing::SimConsole;

// The end address is the last byte of the range, so 0 to 0xFFF is 4 KiB.
unitsim::Options UnitWithRange(uint32_t start, uint32_t end) {
  unitsim::Options o;
  o.state.dataStart = start;
  o.state.dataEnd = end;
  return o;
}

// Buffer bytes that differ from row to row and page to page.
void FillBuffer(SimConsole& s, uint32_t from, std::size_t count) {
  std::vector<uint8_t> bytes(count);
  // The product alone repeats on every page, because 13 * 256 is a multiple of 256. The quotient
  // adds one per page, so a page written at the wrong place shows up.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = uint8_t((from + i) * 13 + (from + i) / 256);
  s.Sim().WriteBuffer(from, bytes);
}

// The Intel hex file of the whole rows from start to end, from the unit's own buffer.
std::string ExpectedHex(SimConsole& s, uint32_t start, uint32_t end) {
  std::string out;
  char line[64];
  bool first = true;
  // The row counter is 64 bits wide so that it can step past an end near 0xFFFFFFFF and finish the
  // loop.
  for (uint64_t row = start & ~0xFu; row <= end; row += 16) {
    const uint32_t upper = uint32_t(row >> 16);
    // An address record is due at each 64 KiB boundary except 0, and before the first row if that
    // row already lies above 64 KiB. A range starting exactly at 0x10000 meets both conditions but
    // still gets one record.
    if ((row % 0x10000 == 0 && row != 0) || (first && upper != 0)) {
      std::snprintf(line, sizeof line, ":02000004%04X%02X\r\n", upper,
                    unsigned(uint8_t(-(2 + 4 + (upper >> 8) + (upper & 0xFF)))));
      out += line;
    }
    first = false;
    const auto bytes = s.Sim().BufferBytes(uint32_t(row), 16);
    // The sum starts with the length 0x10 and the two address bytes; the type is 00 and adds
    // nothing.
    unsigned sum = 0x10 + ((row >> 8) & 0xFF) + (row & 0xFF);
    std::snprintf(line, sizeof line, ":10%04X00", unsigned(row & 0xFFFF));
    out += line;
    for (uint8_t b : bytes) {
      std::snprintf(line, sizeof line, "%02X", b);
      out += line;
      sum += b;
    }
    std::snprintf(line, sizeof line, "%02X\r\n", unsigned(uint8_t(-sum)));
    out += line;
  }
  return out + ":00000001FF\r\n\r\n";
}

// Binary mode keeps the CR LF pairs as they are in the file. A file that does not exist reads as
// an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint32_t> RequestedAddresses(SimConsole& s) {
  std::vector<uint32_t> out;
  for (const auto& f : s.Sim().Received()) {
    if (f.kind == unitsim::FrameKind::kPacket && f.keyword == "READBUFFER") {
      // The requested address is a little-endian 32-bit value from byte 10 of the packet.
      out.push_back(GetLe32(&f.bytes[10]));
    }
  }
  return out;
}

std::vector<uint32_t> Pages(uint32_t from, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(from + 256u * uint32_t(i));
  return out;
}

std::filesystem::path HexPath(SimConsole& s) { return s.Dir().Path() / "corvexa.hex"; }

// Read Buffer into the program directory's corvexa.hex, the password check given `typed` as
// the operator types it (nothing: the dialog's Cancel). `checks` counts the checks asked for.
HandlerOutcome<std::string> ReadWithPassword(SimConsole& s,
                                             std::optional<std::string> typed = "SIMTEST",
                                             int* checks = nullptr) {
  const auto check = [&]() -> HandlerOutcome<> {
    if (checks) ++*checks;
    if (!typed) return {HandlerStatus::kCancelled};
    return CheckPassword(s.Con(), *typed);
  };
  return ReadBuffer(s.Con(), check, ReadBufferPath(s.Con().Frame().programDirectory));
}

// Nothing but the named files in the program directory: no temporary left behind.
std::vector<std::string> DirectoryNames(SimConsole& s) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(s.Dir().Path())) {
    names.push_back(e.path().filename().string());
  }
  // The directory iterator gives no fixed order, so two listings can be compared only after
  // sorting.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadBuffer, WritesTheUnitsRangeAsIntelHex) {
  struct Case {
    const char* name;
    uint32_t start, end;
    std::vector<uint32_t> requests;
    std::size_t records;  // data records
  };
  const Case cases[] = {
      {"4 KiB from 0", 0x0000, 0x0FFF, Pages(0, 16), 256},
      {"whole rows around a small range", 0x0005, 0x0014, {0x0000}, 2},
      {"across 64 KiB", 0xFFF0, 0x1000F, {0xFFF0}, 2},
      {"above 64 KiB from the start", 0x12340, 0x1237F, {0x12340}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(UnitWithRange(c.start, c.end));
    FillBuffer(s, c.start & ~0xFFu, 0x20000);
    ASSERT_TRUE(s.Connect());
    s.Sim().ClearRecord();
    ReadWithPassword(s);

    EXPECT_EQ(s.ReceivedKeywords().front(), "CHECK_PW");
    EXPECT_EQ(RequestedAddresses(s), c.requests);
    const std::string hex = ReadFile(HexPath(s));
    EXPECT_EQ(hex, ExpectedHex(s, c.start, c.end));
    EXPECT_EQ(std::count(hex.begin(), hex.end(), '\n'),
              long(c.records) + 2 + long(hex.find(":02") != std::string::npos));
    const auto lines = s.LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end()),
        (std::vector<std::string>{"Read Buffer Memory..", "Completed!!", HexPath(s).string(), ""}));
    EXPECT_EQ(s.Unit().idle, 1);
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_TRUE(s.Sim().Violations().empty());
  }
}

TEST(ReadBuffer, RecordLayoutsMatchTheHexFormat) {
  SimConsole s(UnitWithRange(0xFFF0, 0x1000F));
  s.Sim().WriteBuffer(0x10000, std::vector<uint8_t>(16, 0x00));
  ASSERT_TRUE(s.Connect());
  ReadWithPassword(s);
  // Sixteen 0xFF at FFF0 sum with 10 FF F0 to 0x11EF: checksum 11; the extended address of
  // upper value 1 has checksum F9; sixteen zeros at 0000 have checksum F0.
  EXPECT_EQ(ReadFile(HexPath(s)),
            ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11\r\n"
            ":020000040001F9\r\n"
            ":1000000000000000000000000000000000000000F0\r\n"
            ":00000001FF\r\n\r\n");
}

TEST(ReadBuffer, RowOfFFAtZeroHasChecksumZero) {
  SimConsole s(UnitWithRange(0, 0xF));
  ASSERT_TRUE(s.Connect());
  ReadWithPassword(s);
  EXPECT_EQ(ReadFile(HexPath(s)),
            ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n:00000001FF\r\n\r\n");
}

TEST(ReadBuffer, PercentCaptionsKeepTheirWidth) {
  struct Case {
    uint32_t start, end;
    std::vector<std::string> some;  // among the captions, in order
  };
  const Case cases[] = {
      {0,
       0xFFF,
       {"Read Buffer ", "Read  0%", "Read  5%", "Read  9%", "Read 10%", "Read 50%", "Read 100%",
        "Ready"}},
      // A one-byte range is done after its only row.
      {0x40, 0x40, {"Read Buffer ", "Read 100%", "Ready"}},
  };
  for (const Case& c : cases) {
    SimConsole s(UnitWithRange(c.start, c.end));
    ASSERT_TRUE(s.Connect());
    ReadWithPassword(s);
    const auto& texts = s.Ui().StatusTexts();
    auto at = texts.begin();
    for (const std::string& want : c.some) {
      at = std::find(at, texts.end(), want);
      EXPECT_NE(at, texts.end()) << want;
    }
    EXPECT_EQ(texts.back(), "Ready");
    EXPECT_EQ(s.Ui().ProgressPos(), 100);
  }
}

TEST(ReadBuffer, IdleFlagIsClearWhileItRuns) {
  SimConsole s(UnitWithRange(0, 0xFF));
  ASSERT_TRUE(s.Connect());
  std::vector<int> idleSeen;
  s.Ui().SetShowHook([&](const FormTexts&, const UnitState& u) { idleSeen.push_back(u.idle); });
  ReadWithPassword(s);
  ASSERT_FALSE(idleSeen.empty());
  EXPECT_EQ(std::count(idleSeen.begin(), idleSeen.end(), 1), 0);
  EXPECT_EQ(s.Unit().idle, 1);
}

TEST(ReadBuffer, RefusedPasswordOrCancelReadsNothing) {
  for (const std::optional<std::string>& typed :
       {std::optional<std::string>(), std::optional<std::string>("WRONG"),
        std::optional<std::string>("simtest")}) {
    SCOPED_TRACE(typed.value_or("(cancel)"));
    SimConsole s(UnitWithRange(0, 0xFF));
    ASSERT_TRUE(s.Connect());
    s.Sim().ClearRecord();
    ReadWithPassword(s, typed);
    EXPECT_TRUE(RequestedAddresses(s).empty());
    ASSERT_EQ(s.Ui().Messages().size(), 1u);
    EXPECT_EQ(s.Ui().Messages()[0].text, "Error : Password!   ");
    EXPECT_EQ(s.Ui().Messages()[0].kind, MessageKind::Error);
    EXPECT_FALSE(std::filesystem::exists(HexPath(s)));
    EXPECT_EQ(s.Unit().idle, 1);
  }
}

TEST(ReadBuffer, DoesNothingWhileDisconnectedOrBusy) {
  for (const bool busy : {false, true}) {
    SimConsole s(UnitWithRange(0, 0xFF));
    if (busy) {
      ASSERT_TRUE(s.Connect());
      s.Unit().idle = 0;
    }
    s.Sim().ClearRecord();
    int checks = 0;
    ReadWithPassword(s, "SIMTEST", &checks);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(s.ReceivedKeywords().empty());
    EXPECT_EQ(s.Unit().idle, busy ? 0 : 1);
  }
}

TEST(ReadBuffer, BadRangeTextsStopBeforeAnyRequest) {
  struct Case {
    const char* start;
    const char* end;
    const char* line;
  };
  const Case cases[] = {
      {"12G4", "00000100", "Error : Start Address"},
      {"00000000", "1000000000", "Error : End Address"},
      {"00000200", "00000100", "Error : Address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SimConsole s(UnitWithRange(0, 0xFF));
    ASSERT_TRUE(s.Connect());
    s.Form().settingStart = c.start;
    s.Form().settingEnd = c.end;
    s.Sim().ClearRecord();
    ReadWithPassword(s);
    EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"CHECK_PW"});
    EXPECT_EQ(s.LogLines().back(), c.line);
    EXPECT_FALSE(std::filesystem::exists(HexPath(s)));
  }
}

// The range is the unit's claim. Past the unit's buffer (the largest memory of any device it
// takes), or past the largest image, the console would ask for pages (and grow a file) without
// end: refused at once, with a message of its own. The selected device does not bound it: the
// unit may hold an image for a larger device than the one selected now.
TEST(ReadBuffer, RangeBeyondTheUnitsBufferOrTheImageBoundIsRefused) {
  struct Case {
    const char* name;
    bool device;  // the S3F94C8 selected, whose memory ends at 0x1FFF
    uint32_t start, end;
    int pages;  // the pages read, 0 when refused
  };
  const Case cases[] = {
      {"the whole address space, no device", false, 0, 0xFFFFFFFF, 0},
      {"one past the image bound, no device", false, 0, 0x4000000, 0},
      {"high up, no device", false, 0xFFFFFF00, 0xFFFFFFFF, 0},
      {"one past the unit's buffer, no device", false, 0x17FF00, 0x180000, 0},
      {"one past the unit's buffer with a device", true, 0x17FF00, 0x180000, 0},
      {"the whole address space with a device", true, 0, 0xFFFFFFFF, 0},
      {"up to the device's memory end", true, 0x1F00, 0x1FFF, 1},
      {"one past the selected device's memory", true, 0x1F00, 0x2000, 2},
      {"all above the selected device's memory", true, 0x10000, 0x100FF, 1},
      {"up to the unit's buffer end with a device", true, 0x17FF00, 0x17FFFF, 1},
      {"within the image bound, no device", false, 0x10000, 0x100FF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    if (c.device) {
      testing::ConnectWithDevice(s);
    } else {
      ASSERT_TRUE(s.Connect());
    }
    s.Sim().Mutate([&](unitsim::UnitState& st) {
      st.dataStart = c.start;
      st.dataEnd = c.end;
    });
    ASSERT_TRUE(ReadUnitInfo(s.Con()).Ok());
    s.Sim().ClearRecord();
    s.Form().logText.clear();
    // Should the console start reading, the unit falls silent after a few pages, so the run
    // ends (and fails) instead of asking for pages without end.
    int pages = 0;
    s.Ui().SetPumpHook([&] {
      if (++pages == 4) {
        s.Sim().MutateFaults([](unitsim::Faults& f) { f.replies["READBUFFER"].silent = true; });
      }
    });
    const HandlerOutcome<std::string> read = ReadWithPassword(s);

    if (c.pages > 0) {
      EXPECT_EQ(read.status, HandlerStatus::kOk);
      EXPECT_EQ(RequestedAddresses(s).size(), std::size_t(c.pages));
      EXPECT_EQ(ReadFile(HexPath(s)), ExpectedHex(s, c.start, c.end));
      EXPECT_TRUE(s.Ui().Messages().empty());
    } else {
      EXPECT_EQ(read.status, HandlerStatus::kFileSize);
      EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"CHECK_PW"});
      EXPECT_EQ(s.LogLines(), std::vector<std::string>{"Error : Buffer Range"});
      ASSERT_EQ(s.Ui().Messages().size(), 1u);
      char text[200];
      std::snprintf(text, sizeof text,
                    "Error : Buffer Range\r\nThe unit reports the range %08X-%08X, which does "
                    "not fit its buffer (00000000-0017FFFF).\r\nNothing was read.",
                    c.start, c.end);
      EXPECT_EQ(s.Ui().Messages()[0].text, text);
      EXPECT_EQ(s.Ui().Messages()[0].kind, MessageKind::Error);
      EXPECT_FALSE(std::filesystem::exists(HexPath(s)));
      EXPECT_FALSE(s.Ui().ProgressActive());
    }
    EXPECT_EQ(s.Unit().idle, 1);
  }
}

TEST(ReadBuffer, OutputThatCannotBeCreatedSendsNothing) {
  SimConsole s(UnitWithRange(0, 0xFF));
  ASSERT_TRUE(s.Connect());
  s.Frame().programDirectory = (s.Dir().Path() / "missing").string() + "/";
  s.Sim().ClearRecord();
  ReadWithPassword(s);
  EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"CHECK_PW"});
  const auto lines = s.LogLines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Read Buffer Memory..", "No File exist\n"}));
  EXPECT_FALSE(s.Ui().ProgressActive());
}

// A page that does not come whole ends the read; the file under its name is the one from
// before, and no partial file is left anywhere.
TEST(ReadBuffer, ShortOrMissingPageLeavesTheOldFileAlone) {
  struct Case {
    const char* name;
    int failAtPage;  // 1-based
    bool silent;     // else a short page
  };
  const Case cases[] = {
      {"short first page", 1, false},
      {"silent from the third page on", 3, true},
      {"short last page", 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(UnitWithRange(0, 0xFFF));
    FillBuffer(s, 0, 0x1000);
    ASSERT_TRUE(s.Connect());
    { std::ofstream(HexPath(s), std::ios::binary) << "the earlier file\r\n"; }
    const auto before = DirectoryNames(s);
    int pages = 0;
    s.Ui().SetPumpHook([&] {
      if (++pages != c.failAtPage) return;
      s.Sim().MutateFaults([&](unitsim::Faults& f) {
        if (c.silent) {
          f.replies["READBUFFER"].silent = true;
        } else {
          f.replies["READBUFFER"].partial = 100;
        }
      });
    });
    ReadWithPassword(s);

    EXPECT_EQ(RequestedAddresses(s).size(), std::size_t(c.failAtPage));
    EXPECT_EQ(ReadFile(HexPath(s)), "the earlier file\r\n");
    EXPECT_EQ(DirectoryNames(s), before);
    const auto lines = s.LogLines();
    EXPECT_EQ(lines.end()[-2], "Fail!!");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Completed!!"), lines.end());
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Unit().idle, 1);
  }
}

TEST(ReadBuffer, ReplacesTheEarlierFileWhenEveryPageCame) {
  SimConsole s(UnitWithRange(0, 0x1F));
  ASSERT_TRUE(s.Connect());
  { std::ofstream(HexPath(s), std::ios::binary) << std::string(5000, 'x'); }
  ReadWithPassword(s);
  EXPECT_EQ(ReadFile(HexPath(s)), ExpectedHex(s, 0, 0x1F));
}

}  // namespace
}  // namespace ordevan
