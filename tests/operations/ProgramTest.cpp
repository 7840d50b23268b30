#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/Operations.h"
#include "operations/SocketResults.h"
#include "OperationsFixture.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::PacketNamed;
using testing::SimConsole;

using Lines = std::vector<std::string>;

// Bit i of the mask belongs to text i, and a set bit means failure: 0x81 gives "Fail" at indexes 0
// and 7 and the success text at the six between.
SocketTexts TextsForMask(uint8_t mask, std::string_view success) {
  SocketTexts t;
  for (int i = 0; i < 8; ++i) t[i] = std::string((mask >> i) & 1 ? "Fail" : success);
  return t;
}

// The unit's option bits (as SETINFO left them) decide which stages it runs.
TEST(Program, StagesFollowTheUnitsOptions) {
  struct Case {
    uint8_t optionBits;
    uint8_t mask;
    Lines stages;
  };
  const Case cases[] = {
      {0x07, 0x02,
       {"   - Erase..", "   - Blank Check..", "   - Writing..", "   - Verification"}},
      {0x00, 0x00, {"   - Writing.."}},
      // Six stages and RESULT: exactly the seven messages the console reads.
      {0x7F, 0x81,
       {"   - Erase..", "   - Blank Check..", "   - Writing..", "   - Verification",
        "   - Program..", "   - Protection.."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.optionBits));
    unitsim::Options o;
    o.state.optionBits = c.optionBits;
    o.faults.programMask = c.mask;
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    s.Sim().ClearRecord();
    s.Clock().ResetCounts();
    OnProgram(s.Con());

    Lines expected = {" [  PROGRAM  ] "};
    expected.insert(expected.end(), c.stages.begin(), c.stages.end());
    expected.insert(expected.end(), {"   complete!!", ""});
    EXPECT_EQ(s.LogLines(), expected);
    EXPECT_EQ(s.Form().socketTexts, TextsForMask(c.mask, "Success"));
    EXPECT_EQ(s.ReceivedKeywords(), (Lines{"PROGRAM", "GETCOUNT"}));
    const auto program = PacketNamed(s, "PROGRAM");
    EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 12),
              (std::vector<uint8_t>{'P', 'R', 'O', 'G', 'R', 'A', 'M', ' ', ' ', ' ', 0x02, 0x78}));
    // The counters as the unit counted this run, read 500 ms after it.
    const int failed = __builtin_popcount(c.mask);
    EXPECT_EQ(s.Form().successCountText, FormatText("%06d", 8 - failed));
    EXPECT_EQ(s.Form().failCountText, FormatText("%06d", failed));
    EXPECT_EQ(s.Clock().Sleeps(), 1);
    EXPECT_EQ(s.Unit().idle, 1);
    EXPECT_EQ(s.Ui().StatusTexts(), (Lines{"Program    ", "Ready"}));
    EXPECT_TRUE(s.Sim().Violations().empty());
  }
}

// Message sequences the unit could send, scripted as the bytes behind PROGRAM's 'Z'.
TEST(Program, MessagesDecideTheRun) {
  auto message = [](std::string_view text) {
    std::vector<uint8_t> m(10, ' ');
    std::copy(text.begin(), text.end(), m.begin());
    return m;
  };
  auto resultMessage = [](uint8_t mask) {
    std::vector<uint8_t> m = Bytes("RESULT");
    m.insert(m.end(), {mask, 0, 0, 0});
    return m;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> messages;
    Lines log;  // after the header
    SocketTexts texts;
  };
  const SocketTexts allFail = AllSockets("Fail");
  const Case cases[] = {
      {"RESULT first", {resultMessage(0x05)}, {"   complete!!", ""}, TextsForMask(0x05, "Success")},
      {"two messages in one write", {message("ERASE"), message("WRITE"), resultMessage(0)},
       {"   - Erase..", "   - Writing..", "   complete!!", ""}, TextsForMask(0, "Success")},
      // Only the keyword's letters count.
      {"letters after the keyword", {message("WRITE\x01\x02\x03\x04\x05"), resultMessage(0x80)},
       {"   - Writing..", "   complete!!", ""}, TextsForMask(0x80, "Success")},
      {"a repeated stage is logged twice", {message("VERIFY"), message("VERIFY"), resultMessage(0)},
       {"   - Verification", "   - Verification", "   complete!!", ""}, TextsForMask(0, "Success")},
      {"BLANK is no keyword", {message("WRITE"), message("BLANK"), resultMessage(0)},
       {"   - Writing..", "   Fail!!", ""}, allFail},
      {"PROTECTION cut short", {message("PROTECTIO"), resultMessage(0)}, {"   Fail!!", ""}, allFail},
      {"seven stages without RESULT",
       std::vector<std::vector<uint8_t>>(7, message("WRITE")),
       {"   - Writing..", "   - Writing..", "   - Writing..", "   - Writing..", "   - Writing..",
        "   - Writing..", "   - Writing..", "   Fail!!", "", ""},
       allFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    // The scripted bytes, and nothing of the unit's own answer behind them.
    std::vector<uint8_t> script{'Z'};
    for (const auto& m : c.messages) script.insert(script.end(), m.begin(), m.end());
    o.faults.replies["PROGRAM"].garbage = script;
    o.faults.replies["PROGRAM"].partial = script.size();
    o.state.successCount = 1234;
    o.state.failCount = 7;
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    s.Sim().ClearRecord();
    OnProgram(s.Con());
    Lines expected = {" [  PROGRAM  ] "};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(s.LogLines(), expected);
    EXPECT_EQ(s.Form().socketTexts, c.texts);
    // The counters are read whatever the run's outcome: the unit counted its own run behind
    // the script, eight passing sockets.
    EXPECT_EQ(s.ReceivedKeywords(), (Lines{"PROGRAM", "GETCOUNT"}));
    EXPECT_EQ(s.Form().successCountText, "001242");
    EXPECT_EQ(s.Form().failCountText, "000007");
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Unit().idle, 1);
  }
}

// The unit sends its first stage message together with 'Z'. The wait for the acceptance must take
// that one byte and leave the rest queued, or the Erase line would be missing and the following
// messages would be read out of step.
TEST(Program, FirstStageRightBehindTheAcceptanceIsNotLost) {
  unitsim::Options o;
  o.state.optionBits = 0x01;
  o.behaviour.programZWithFirstStage = true;
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  s.Form().logText.clear();
  OnProgram(s.Con());
  EXPECT_EQ(s.LogLines(),
            (Lines{" [  PROGRAM  ] ", "   - Erase..", "   - Writing..", "   complete!!", ""}));
  EXPECT_EQ(s.Form().socketTexts, TextsForMask(0, "Success"));
  EXPECT_EQ(s.Form().successCountText, "000008");
}

// 'N' in place of 'Z' means that no run starts, so the success count stays as it was. Its seven
// digits also show that the six-digit format is a minimum width and cuts nothing off.
TEST(Program, ARefusedStartFailsAllSocketsAndStillReadsTheCounters) {
  unitsim::Options o;
  o.faults.replies["PROGRAM"].status = uint8_t('N');
  o.state.successCount = 1234567;
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  s.Form().logText.clear();
  s.Sim().ClearRecord();
  OnProgram(s.Con());
  // A failure before the acceptance is logged without the three leading spaces that a failure
  // during the stages has.
  EXPECT_EQ(s.LogLines(), (Lines{" [  PROGRAM  ] ", "Fail!!", "", ""}));
  EXPECT_EQ(s.Form().socketTexts, AllSockets("Fail"));
  EXPECT_EQ(s.ReceivedKeywords(), (Lines{"PROGRAM", "GETCOUNT"}));
  EXPECT_EQ(s.Form().successCountText, "1234567");
}

// A unit that stops talking ends the run at once: no stage is logged that did not come.
TEST(Program, AMessageThatDoesNotComeWholeFailsTheRun) {
  // The byte count cuts the unit's genuine answer at a chosen place: 1 leaves just 'Z', and 1 + 10
  // + 5 leaves 'Z', the whole WRITE message and half of the next one.
  struct Case {
    const char* name;
    std::size_t bytesSent;  // of 'Z', "WRITE     ", RESULT
    int acceptancePolls;    // polls the acceptance wait ran dry
    Lines log;
  };
  const Case cases[] = {
      {"silent after the acceptance", 1, 0, {"   Fail!!", "", ""}},
      {"second message cut short", 1 + 10 + 5, 0, {"   - Writing..", "   Fail!!", "", ""}},
      // No 'Z' within its 100 polls.
      {"silent from the start", 0, 100, {"Fail!!", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    if (c.bytesSent == 0) {
      o.faults.replies["PROGRAM"].silent = true;
    } else {
      o.faults.replies["PROGRAM"].partial = c.bytesSent;
    }
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    s.Clock().ResetCounts();
    OnProgram(s.Con());
    Lines expected = {" [  PROGRAM  ] "};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(s.LogLines(), expected);
    EXPECT_EQ(s.Form().socketTexts, AllSockets("Fail"));
    // Two drains' single polls, and one message's 1000 polls (or the acceptance's 100).
    const int stagePolls = c.acceptancePolls ? 0 : 1000;
    EXPECT_EQ(s.Clock().EmptyWaits(), 1 + c.acceptancePolls + stagePolls + 1);
    EXPECT_EQ(s.ReceivedKeywords().back(), "GETCOUNT");
  }
}

// The keyword is checked before the handler logs its header or touches the panel, so an upgrade
// leaves no trace of a programming run.
TEST(Program, MaintenanceKeywordStartsTheUpgradeInstead) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Form().logText.clear();
  s.Sim().ClearRecord();
  s.Form().dataInfo.startAddress = "WOLMK";
  const SocketTexts before = s.Form().socketTexts;
  OnProgram(s.Con());
  const Lines keywords = s.ReceivedKeywords();
  // front() on an empty list is undefined, so the test has to stop here if nothing was sent.
  ASSERT_FALSE(keywords.empty());
  EXPECT_EQ(keywords.front(), "FWUPGRADE");
  EXPECT_EQ(std::count(keywords.begin(), keywords.end(), "PROGRAM"), 0);
  EXPECT_EQ(std::count(keywords.begin(), keywords.end(), "GETCOUNT"), 0);
  const Lines log = s.LogLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), " [  PROGRAM  ] "), 0);
  EXPECT_EQ(s.Form().socketTexts, before);
}

// The comparison is case-sensitive: the same letters in lower case are an ordinary start address
// text, and the normal run goes ahead.
TEST(Program, OnlyTheExactMaintenanceKeywordCounts) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Sim().ClearRecord();
  s.Form().dataInfo.startAddress = "wolmk";
  OnProgram(s.Con());
  EXPECT_EQ(s.ReceivedKeywords(), (Lines{"PROGRAM", "GETCOUNT"}));
}

}  // namespace
}  // namespace ordevan
