// The rules of the window's results: marks, verdict and status-bar line from an outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "window/ResultPresentation.h"

namespace ordevan::ui {
namespace {

using enum SocketMark;

// Each row feeds one outcome through PresentOutcome and checks the three things read from it
// together. The rows cover a mask with no bits, some bits and all bits set, then no mask at all,
// where the status and the operation decide the texts.
TEST(ResultPresentation, TheMaskDecidesTheMarksTheVerdictAndTheLine) {
  const struct {
    Operation operation;
    HandlerStatus status;
    // Bit 0 stands for socket 1, and a set bit means that socket failed. 0x24 is 0010 0100, bits 2
    // and 5, so sockets 3 and 6; 0x80 is bit 7, socket 8.
    std::optional<uint8_t> mask;
    // Index 0 is socket 1. A row that gives {} value-initialises all eight entries to the
    // enumerator whose value is zero, so it matches only while that is the mark PresentOutcome
    // leaves on sockets without a result.
    std::array<SocketMark, 8> marks;
    // The verdict speaks of sockets only: a Download that ends in kOk still reads NOT RUN, and its
    // success is told by the line alone.
    const char* verdict;
    const char* line;
  } cases[] = {
      {Operation::kProgram, HandlerStatus::kOk, 0x00,
       {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}, "PASS",
       "Program: all 8 sockets passed"},
      {Operation::kVerify, HandlerStatus::kSocketsFailed, 0x24,
       {kPass, kPass, kFail, kPass, kPass, kFail, kPass, kPass}, "FAIL 2",
       "Verify: sockets 3 and 6 failed"},
      {Operation::kErase, HandlerStatus::kSocketsFailed, 0x80,
       {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kFail}, "FAIL 1",
       "Erase: socket 8 failed"},
      {Operation::kBlankCheck, HandlerStatus::kSocketsFailed, 0xFF,
       {kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail}, "FAIL 8",
       "Blank Check: sockets 1, 2, 3, 4, 5, 6, 7 and 8 failed"},
      // No result from the unit: nothing is known of the parts.
      {Operation::kVerify, HandlerStatus::kNoReply, std::nullopt,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown},
       "NO RESULT", "Verify: no reply from the unit"},
      {Operation::kProgram, HandlerStatus::kShortReply, std::nullopt,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown},
       "NO RESULT", "Program: no reply from the unit"},
      {Operation::kErase, HandlerStatus::kWriteFailed, std::nullopt,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown},
       "NO RESULT", "Erase: no reply from the unit"},
      {Operation::kProgram, HandlerStatus::kRefused, std::nullopt,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown},
       "NO RESULT", "Program: refused"},
      // Refused before anything was sent: nothing changes.
      {Operation::kVerify, HandlerStatus::kNotConnected, std::nullopt, {}, "NOT RUN", ""},
      {Operation::kVerify, HandlerStatus::kBusy, std::nullopt, {}, "NOT RUN", ""},
      // Operations without socket results have a line only.
      {Operation::kDownload, HandlerStatus::kOk, std::nullopt, {}, "NOT RUN", "Download: done"},
      {Operation::kDownload, HandlerStatus::kStopped, std::nullopt, {}, "NOT RUN",
       "Download: stopped; the unit's buffer holds an incomplete image"},
      {Operation::kReadBuffer, HandlerStatus::kStopped, std::nullopt, {}, "NOT RUN",
       "Read Buffer: stopped; the file was left as it was"},
      {Operation::kDeviceChecksum, HandlerStatus::kNoReply, std::nullopt, {}, "NOT RUN",
       "Device Checksum: no reply from the unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(OperationName(c.operation)) + " " +
                 std::string(StatusName(c.status)));
    std::optional<SocketMask> mask;
    // This tests whether the row has a mask, not whether the mask is nonzero: 0x00 is a present
    // result and must come out as eight passes, while nullopt stays empty and must never read as a
    // pass.
    if (c.mask) mask = SocketMask::FromBits(*c.mask);
    const ResultPresentation r = PresentOutcome(c.operation, c.status, mask);
    EXPECT_EQ(r.marks, c.marks);
    EXPECT_EQ(VerdictText(r), c.verdict);
    EXPECT_EQ(r.statusLine, c.line);
  }
}

// The verdict is the same kind as for other missing results; only the status line adds the cause
// in brackets.
TEST(ResultPresentation, AHangUpSaysNoReplyAndWhy) {
  const ResultPresentation r =
      PresentOutcome(Operation::kVerify, HandlerStatus::kHungUp, std::nullopt);
  EXPECT_EQ(r.verdict, VerdictKind::kNoResult);
  EXPECT_EQ(r.statusLine, "Verify: no reply from the unit (the line hung up: cable or power)");
}

// Production mode's verdict names the failed sockets after their count; the log's line names
// them as the status bar does.
TEST(ResultPresentation, TheProductionVerdictAndTheLogLineNameTheFailedSockets) {
  const struct {
    HandlerStatus status;
    std::optional<uint8_t> mask;
    // The production text lists socket numbers in ascending order with spaces alone, whereas the
    // log line uses commas and a final "and", and carries no operation name.
    const char* verdict;
    const char* logLine;
  } cases[] = {
      {HandlerStatus::kOk, 0x00, "PASS", ""},
      {HandlerStatus::kSocketsFailed, 0x24, "FAIL 2: 3 6", "sockets 3 and 6 failed"},
      {HandlerStatus::kSocketsFailed, 0x80, "FAIL 1: 8", "socket 8 failed"},
      {HandlerStatus::kSocketsFailed, 0xFF, "FAIL 8: 1 2 3 4 5 6 7 8",
       "sockets 1, 2, 3, 4, 5, 6, 7 and 8 failed"},
      {HandlerStatus::kNoReply, std::nullopt, "NO RESULT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    std::optional<SocketMask> mask;
    if (c.mask) mask = SocketMask::FromBits(*c.mask);
    const ResultPresentation r = PresentOutcome(Operation::kProgram, c.status, mask);
    EXPECT_EQ(ProductionVerdictText(r), c.verdict);
    // The failed sockets come from the presentation, not from the row's mask, so the call must
    // also work when there was no result. An empty line therefore means no known failure, which
    // covers both PASS and NO RESULT.
    EXPECT_EQ(FailedSocketsLogLine(r.failed), c.logLine);
  }
  // Elapsed time is minutes without padding, then seconds in two digits: 3 s gives 0:03, and 75 s
  // is 60 + 15, so 1:15.
  EXPECT_EQ(RunningVerdictText("Program", std::chrono::seconds(3)), "Program\u2026 0:03");
  EXPECT_EQ(RunningVerdictText("Read Buffer", std::chrono::seconds(75)), "Read Buffer\u2026 1:15");
}

// The word depends on the operation as well as the state: a passed tile says PASS after Program
// but DONE after Erase.
TEST(ResultPresentation, EachTileSaysItsStateInAWord) {
  using enum TileState;
  const struct {
    TileState state;
    Operation operation;
    const char* word;
  } cases[] = {{kIdle, Operation::kProgram, ""},      {kRunning, Operation::kVerify, "RUNNING"},
               {kPass, Operation::kProgram, "PASS"},  {kPass, Operation::kErase, "DONE"},
               {kFail, Operation::kErase, "FAIL"},    {kUnknown, Operation::kVerify, "UNKNOWN"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TileWord(c.state, c.operation), c.word);
    // The idle tile's empty word is left out of the lookup; every word that is drawn has to be
    // listed in TileWords().
    if (*c.word) {
      // The string_view makes the search compare characters, not pointers. TileWords() is called
      // separately for each end, so every call must refer to the same storage.
      EXPECT_NE(std::find(TileWords().begin(), TileWords().end(), std::string_view(c.word)),
                TileWords().end());
    }
  }
  // Inside this test the bare names are tile states, which hide the marks of the same name brought
  // in at namespace scope, so the marks are written with their type.
  EXPECT_EQ(TileStateOf(SocketMark::kNotRun), kIdle);
  EXPECT_EQ(TileStateOf(SocketMark::kFail), kFail);
  EXPECT_EQ(TileStateOf(SocketMark::kUnknown), kUnknown);
}

}  // namespace
}  // namespace ordevan::ui
