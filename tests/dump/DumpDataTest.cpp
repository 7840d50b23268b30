/*
 * Checks the hex dump model end to end against a simulated unit, plus the text grid it fills. The
 * fixture loads two different patterns into the unit and connects; a test then drives a model and
 * compares three things: the packets the unit received, the grid's labels and cells, and the
 * messages shown. Expected cells are read back from the simulator, so a wrong address or source
 * shows up as wrong bytes. The record of received packets is cleared before the step under test,
 * since opening a model already reads a page.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dump/DumpData.h"
#include "link/Packet.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

using testing::SimConsole;

constexpr uint32_t kPatternEnd = 0x20000;

// The a >> 8 term tells pages apart: 256 * 7 is a multiple of 256, so without it every page would
// hold the same bytes. With it address 0 gives 01 and address 0x100 gives 02. The pattern repeats
// after 0x10000 bytes.
uint8_t PatternByte(uint32_t a) { return uint8_t(a * 7 + (a >> 8) + 1); }

// A connected console whose unit holds a pattern in its buffer and a different one in the
// device of socket 1.
struct DumpFixture : ::testing::Test {
  void SetUp() override {
    std::vector<uint8_t> buffer(kPatternEnd), device(kPatternEnd);
    for (uint32_t a = 0; a < kPatternEnd; ++a) {
      buffer[a] = PatternByte(a);
      // The complement differs from the pattern at every address, so a page read from the wrong
      // memory cannot match in a single cell.
      device[a] = uint8_t(~PatternByte(a));
    }
    s.Sim().WriteBuffer(0, buffer);
    s.Sim().WriteDevice(1, 0, device);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
    // unconnected console.
    ASSERT_TRUE(s.Connect());
    s.Sim().ClearRecord();
  }

  // The pages the unit was asked for: keyword and page base.
  std::vector<std::pair<std::string, uint32_t>> Requests() {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& f : s.Sim().Received()) {
      // The page base is a little-endian 32-bit value at offset 10 of the packet.
      if (f.kind == unitsim::FrameKind::kPacket) out.emplace_back(f.keyword, GetLe32(&f.bytes[10]));
    }
    return out;
  }

  std::vector<std::string> Labels(const DumpDataModel& m) {
    std::vector<std::string> out;
    // Row 0 is the column header, so the address labels start at row 1.
    for (int r = 1; r < m.Grid().Rows(); ++r) out.push_back(m.Grid().TextMatrix(r, 0));
    return out;
  }

  // The cells must show the chosen memory from the page base on.
  void ExpectCellsFrom(const DumpDataModel& m, bool device) {
    // Row and column 0 hold labels, hence the two subtractions. With page base 0x1230, row 2 and
    // column 3 stand for 0x1230 + 16 + 2 = 0x1242. The fatal assertion leaves only this helper, at
    // the first wrong cell; the calling test goes on.
    for (int r = 1; r <= 16; ++r) {
      for (int c = 1; c <= 16; ++c) {
        const uint32_t a = m.PageBase() + uint32_t(16 * (r - 1) + (c - 1));
        const auto bytes = device ? s.Sim().DeviceBytes(1, a, 1) : s.Sim().BufferBytes(a, 1);
        char want[4];
        std::snprintf(want, sizeof want, "%02X", bytes[0]);
        ASSERT_EQ(m.Grid().TextMatrix(r, c), want) << r << "," << c;
      }
    }
  }

  std::vector<std::string> MessageTexts() {
    std::vector<std::string> out;
    for (const auto& m : s.Ui().Messages()) out.push_back(m.text);
    return out;
  }

  // GoogleTest builds a new fixture for each test, so memory writes, faults and messages from one
  // test do not reach the next.
  SimConsole s;
};

std::vector<std::string> LabelsFrom(uint32_t base) {
  std::vector<std::string> out;
  char text[16];
  for (uint32_t r = 0; r < 16; ++r) {
    // Six digits are a minimum width, not a limit: 0x1230 gives 001230, while 0xFFFFFE00 gives all
    // eight digits.
    std::snprintf(text, sizeof text, "%06X", base + 16 * r);
    out.push_back(text);
  }
  return out;
}

TEST_F(DumpFixture, OpeningReadsTheFirstBufferPage) {
  DumpDataModel m(s.Con());
  m.Open();
  ASSERT_EQ(Requests(), (std::vector<std::pair<std::string, uint32_t>>{{"DUMPBUFFER", 0}}));
  // The page base, then the sum of the 14 bytes before it, high byte first.
  const auto packet = s.Sim().Received()[0].bytes;
  unsigned sum = 0;
  for (int i = 0; i < 14; ++i) sum += packet[i];
  // The sum goes out high byte first, unlike the little-endian address in front of it.
  EXPECT_EQ(packet[14], uint8_t(sum >> 8));
  EXPECT_EQ(packet[15], uint8_t(sum));
  EXPECT_TRUE(s.Sim().Violations().empty());

  // Opening shows six digits; once an address is set or paged, the box shows eight.
  EXPECT_EQ(m.AddressText(), "000000");
  EXPECT_EQ(m.Source(), DumpSource::kBufferMemory);
  const DumpGrid& g = m.Grid();
  ASSERT_EQ(g.Rows(), 17);
  ASSERT_EQ(g.Cols(), 17);
  EXPECT_EQ(g.TextMatrix(0, 0), " ");
  for (int c = 1; c <= 16; ++c) {
    char head[4];
    std::snprintf(head, sizeof head, "%02X", c - 1);
    EXPECT_EQ(g.TextMatrix(0, c), head);
    EXPECT_EQ(g.ColAlignment(c), DumpGrid::Align::kCentre);
    EXPECT_EQ(g.ColWidth(c), 400);
  }
  EXPECT_EQ(g.ColWidth(0), 1000);
  EXPECT_EQ(Labels(m), LabelsFrom(0));
  ExpectCellsFrom(m, false);
}

// The page base is the address with its last hex digit cleared: 0x1234 gives 0x1230, and the
// sixteenth row starts at 0x1230 + 0xF0 = 0x1320. The address itself keeps its last digit, so a
// page step goes from 0x1234 to 0x1334 and the base follows to 0x1330.
TEST_F(DumpFixture, SetGoesToThePageOfTheTypedAddress) {
  DumpDataModel m(s.Con());
  m.Open();
  s.Sim().ClearRecord();
  m.Set("1234");
  const auto received = s.Sim().Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(received[0].bytes.begin() + 10, received[0].bytes.begin() + 14),
            (std::vector<uint8_t>{0x30, 0x12, 0x00, 0x00}));
  EXPECT_EQ(m.DumpAddress(), 0x1234u);
  EXPECT_EQ(m.AddressText(), "00001234");
  EXPECT_EQ(Labels(m).front(), "001230");
  EXPECT_EQ(Labels(m).back(), "001320");
  ExpectCellsFrom(m, false);

  // Paging moves the address, not the base.
  m.Next();
  EXPECT_EQ(m.AddressText(), "00001334");
  EXPECT_EQ(m.PageBase(), 0x1330u);
  ExpectCellsFrom(m, false);
}

TEST_F(DumpFixture, PagingStopsAtZeroAndWrapsAtTheTop) {
  struct Case {
    const char* typed;
    bool next;
    const char* text;
    uint32_t base;
  };
  // A step is 0x100. Going back from 0x80 would pass zero, so it stops at 0; 0x1FF still has room
  // and gives 0xFF, base 0xF0. Going forward is not held: 0xFFFFFF80 + 0x100 wraps to 0x80. The
  // last case is a plain step back among eight-digit addresses.
  const Case cases[] = {
      {"80", false, "00000000", 0},
      {"1FF", false, "000000FF", 0xF0},
      {"FFFFFF80", true, "00000080", 0x80},
      {"FFFFFF00", false, "FFFFFE00", 0xFFFFFE00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DumpDataModel m(s.Con());
    m.Open();
    m.Set(c.typed);
    s.Sim().ClearRecord();
    c.next ? m.Next() : m.Previous();
    EXPECT_EQ(m.AddressText(), c.text);
    EXPECT_EQ(Requests(), (std::vector<std::pair<std::string, uint32_t>>{{"DUMPBUFFER", c.base}}));
    EXPECT_EQ(Labels(m), LabelsFrom(c.base));
  }
}

TEST_F(DumpFixture, AddressTextsTheBoxMayHold) {
  struct Case {
    const char* typed;
    bool good;
    uint32_t address;
    const char* firstLabel;
  };
  // Lower case is accepted and an empty box reads as address 0, but a letter beyond F or a space
  // inside the text refuses the whole entry.
  const Case cases[] = {
      {"12G4", false, 0, nullptr},
      {"12 4", false, 0, nullptr},
      {"abcd", true, 0xABCD, "00ABC0"},
      {"", true, 0, "000000"},
      {"1000000", true, 0x1000000, "1000000"},  // seven digits
      {"FFFFFFF5", true, 0xFFFFFFF5, "FFFFFFF0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DumpDataModel m(s.Con());
    m.Open();
    // Starts from a nonzero address, so a refused text that was wrongly taken as 0 would be
    // noticed.
    m.Set("100");
    const std::string labelBefore = Labels(m).front();
    s.Sim().ClearRecord();
    const std::size_t messagesBefore = s.Ui().Messages().size();
    m.Set(c.typed);
    if (c.good) {
      EXPECT_EQ(m.DumpAddress(), c.address);
      EXPECT_EQ(Labels(m).front(), c.firstLabel);
      EXPECT_EQ(Requests().size(), 1u);
      EXPECT_EQ(s.Ui().Messages().size(), messagesBefore);
    } else {
      EXPECT_TRUE(Requests().empty());
      EXPECT_EQ(m.DumpAddress(), 0x100u);
      EXPECT_EQ(Labels(m).front(), labelBefore);
      EXPECT_EQ(m.AddressText(), c.typed);  // the box keeps what was typed
      ASSERT_EQ(s.Ui().Messages().size(), messagesBefore + 1);
      EXPECT_EQ(s.Ui().Messages().back().text, "Error Address");
      EXPECT_EQ(s.Ui().Messages().back().kind, MessageKind::Plain);
    }
  }
}

TEST_F(DumpFixture, SourceButtonsReadTheTypedAddressAgain) {
  DumpDataModel m(s.Con());
  m.Open();
  s.Sim().ClearRecord();
  // Choosing a source takes the text of the address box along and reads that page at once, with
  // one request.
  m.ChooseSource(DumpSource::kDevice, "2000");
  EXPECT_EQ(Requests(), (std::vector<std::pair<std::string, uint32_t>>{{"DUMPDEVICE", 0x2000}}));
  EXPECT_EQ(m.Source(), DumpSource::kDevice);
  ExpectCellsFrom(m, true);

  // A bad text blocks the switch, but the button stays pressed for the next read.
  s.Sim().ClearRecord();
  m.ChooseSource(DumpSource::kBufferMemory, "20X0");
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error Address"});
  EXPECT_EQ(m.Source(), DumpSource::kBufferMemory);
  m.Next();
  // The refused text left the address at 0x2000, so the next page is 0x2100, now read from the
  // buffer memory.
  EXPECT_EQ(Requests(), (std::vector<std::pair<std::string, uint32_t>>{{"DUMPBUFFER", 0x2100}}));
  ExpectCellsFrom(m, false);
}

TEST_F(DumpFixture, SupplyFaultsShowTheirMessageAndTheRepliedBytes) {
  struct Case {
    const char* reply;
    const char* message;
    std::vector<std::string> firstCells;
  };
  // The reply's words are swapped in the message, and its nine characters still appear in the grid
  // as hex, 56 being 'V'; the tenth cell is 00.
  const Case cases[] = {
      {"VPP Error", "Error VPP", {"56", "50", "50", "20", "45", "72", "72", "6F", "72", "00"}},
      {"VDD Error", "Error VDD", {"56", "44", "44", "20", "45", "72", "72", "6F", "72", "00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    s.Sim().MutateFaults([&](unitsim::Faults& f) { f.dumpDeviceError = c.reply; });
    DumpDataModel m(s.Con());
    m.Open();
    // Counted after opening, which reads the buffer, so the one new message must come from the
    // device read. Messages pile up over the cases because they share a console.
    const std::size_t before = s.Ui().Messages().size();
    m.ChooseSource(DumpSource::kDevice, "0");
    ASSERT_EQ(s.Ui().Messages().size(), before + 1);
    EXPECT_EQ(s.Ui().Messages().back().text, c.message);
    EXPECT_EQ(s.Ui().Messages().back().kind, MessageKind::Plain);
    for (std::size_t i = 0; i < c.firstCells.size(); ++i) {
      EXPECT_EQ(m.Grid().TextMatrix(1, int(i) + 1), c.firstCells[i]) << i;
    }
  }
  // The buffer memory has no supply to fail: the same bytes there are only data.
  s.Sim().WriteBuffer(0, std::vector<uint8_t>{'V', 'P', 'P', ' ', 'E', 'r', 'r', 'o', 'r'});
  const std::size_t before = s.Ui().Messages().size();
  DumpDataModel m(s.Con());
  m.Open();
  EXPECT_EQ(s.Ui().Messages().size(), before);
}

TEST_F(DumpFixture, PositionsNoReplyByteReachedShowZero) {
  DumpDataModel m(s.Con());
  m.Open();
  // The last cell shows FA here, so the 00 expected later proves that old bytes are cleared.
  ASSERT_NE(m.Grid().TextMatrix(16, 16), "00");
  s.Sim().MutateFaults([](unitsim::Faults& f) { f.replies["DUMPBUFFER"].partial = 20; });
  m.Next();
  // Twenty bytes fill row 1 and four cells of row 2. Byte 19 lands in row 2, column 4 and shows
  // 87; the next cell would show 8E had its byte arrived.
  EXPECT_EQ(m.Grid().TextMatrix(2, 4), FormatText("%02X", PatternByte(0x100 + 19)));
  EXPECT_EQ(m.Grid().TextMatrix(2, 5), "00");
  EXPECT_EQ(m.Grid().TextMatrix(16, 16), "00");
  EXPECT_TRUE(s.Ui().Messages().empty());  // no message for a short page

  s.Sim().MutateFaults([](unitsim::Faults& f) {
    // Drops the 20-byte limit first, so silence is the only fault left. The labels still move on
    // to 0x200 although nothing is read.
    f.replies["DUMPBUFFER"] = unitsim::ReplyFault{};
    f.replies["DUMPBUFFER"].silent = true;
  });
  m.Next();
  EXPECT_EQ(m.Grid().TextMatrix(1, 1), "00");
  EXPECT_EQ(Labels(m).front(), "000200");
}

// Each refused case breaks just one condition, so the refusal can be put down to it. Only the key
// lock explains itself with a message; the other two refuse silently.
TEST(Dump, OpensOnlyConnectedIdleAndUnlocked) {
  struct Case {
    const char* name;
    bool connect;
    uint8_t idle;
    int keyLock;
    bool opens;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"disconnected", false, 1, 0, false, {}},
      {"busy", true, 0, 0, false, {}},
      {"key lock",
       true,
       1,
       1,
       false,
       {"Key Locked!!\r\nIf you use this function, you must disable 'Key Lock'."}},
      {"connected and idle", true, 1, 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    if (c.connect) {
      ASSERT_TRUE(s.Connect());
    }
    // Set after connecting, so the case's values hold whatever connecting left there.
    s.Unit().idle = c.idle;
    s.Unit().keyLock = c.keyLock;
    s.Sim().ClearRecord();
    std::string seenAddress;
    // As the window's Dump command does: the refusal first, then the window on its model.
    const bool opens = DumpRefusal(s.Con()) == HandlerStatus::kOk;
    if (opens) {
      DumpDataModel m(s.Con());
      m.Open();
      seenAddress = m.AddressText();
    }
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(s.ReceivedKeywords(),
              c.opens ? std::vector<std::string>{"DUMPBUFFER"} : std::vector<std::string>{});
    EXPECT_EQ(seenAddress, c.opens ? "000000" : "");
    std::vector<std::string> messages;
    for (const auto& m : s.Ui().Messages()) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
    // Neither a refusal nor an opened dump may leave the idle flag changed.
    EXPECT_EQ(s.Unit().idle, c.idle);
  }
}

TEST(DumpGrid, FormatStringSetsColumnsHeaderAndAlignment) {
  DumpGrid g;
  g.SetCols(16);
  g.SetRows(1);
  // Bars separate the columns and a leading ^, < or > sets centre, left or right alignment without
  // becoming part of the text. The four fields replace the 16 columns set before, while the row
  // count stays.
  g.SetFormatString(" |^00|<L|>R");
  ASSERT_EQ(g.Cols(), 4);
  EXPECT_EQ(g.Rows(), 1);
  EXPECT_EQ(g.TextMatrix(0, 0), " ");
  EXPECT_EQ(g.TextMatrix(0, 1), "00");
  EXPECT_EQ(g.ColAlignment(1), DumpGrid::Align::kCentre);
  EXPECT_EQ(g.TextMatrix(0, 2), "L");
  EXPECT_EQ(g.ColAlignment(2), DumpGrid::Align::kLeft);
  EXPECT_EQ(g.ColAlignment(3), DumpGrid::Align::kRight);
  // Adds a row below the header with the text in column 0, so the new row is row 1.
  g.AddItem("000010");
  g.SetTextMatrix(1, 3, "AB");
  g.SetTextMatrix(5, 5, "outside");  // no such cell: ignored
  EXPECT_EQ(g.Rows(), 2);
  EXPECT_EQ(g.TextMatrix(1, 0), "000010");
  EXPECT_EQ(g.TextMatrix(1, 3), "AB");
  // Fewer rows drop the data rows, the header stays.
  g.SetRows(1);
  EXPECT_EQ(g.Rows(), 1);
  EXPECT_EQ(g.TextMatrix(0, 1), "00");
}

}  // namespace
}  // namespace ordevan
