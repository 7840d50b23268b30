// The rules of the window's results: marks, verdict and status-bar line from an outcome.
#include <gtest/gtest.h>

#include "window/ResultPresentation.h"

namespace ordevan::ui {
namespace {

using enum SocketMark;

TEST(ResultPresentation, TheMaskDecidesTheMarksTheVerdictAndTheLine) {
  const struct {
    Operation operation;
    HandlerStatus status;
    std::optional<uint8_t> mask;
    std::array<SocketMark, 8> marks;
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
    if (c.mask) mask = SocketMask::FromBits(*c.mask);
    const ResultPresentation r = PresentOutcome(c.operation, c.status, mask);
    EXPECT_EQ(r.marks, c.marks);
    EXPECT_EQ(VerdictText(r), c.verdict);
    EXPECT_EQ(r.statusLine, c.line);
  }
}

TEST(ResultPresentation, AHangUpSaysNoReplyAndWhy) {
  const ResultPresentation r =
      PresentOutcome(Operation::kVerify, HandlerStatus::kHungUp, std::nullopt);
  EXPECT_EQ(r.verdict, VerdictKind::kNoResult);
  EXPECT_EQ(r.statusLine, "Verify: no reply from the unit (the line hung up: cable or power)");
}

}  // namespace
}  // namespace ordevan::ui
