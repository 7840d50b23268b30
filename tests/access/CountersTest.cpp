/*
 * Presses Clear Count against a simulated unit and checks both ends: the packet the unit received,
 * and the message, outcome and counts the console shows. A test builds a unit with known counts,
 * connects through ConnectFresh, which also empties the record of packets, and only then presses,
 * so what is found in the record comes from the press alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AccessFixture.h"
#include "access/Counters.h"

namespace ordevan {
namespace {

using testing::Cat;
using testing::Chars;
using testing::ConnectFresh;
using testing::ExpectedPacket;
using testing::MessageTexts;
using testing::PacketsNamed;
using testing::SimConsole;
using testing::WithSum;

// Two different nonzero counts, so that clearing shows on both and a mix-up between them would be
// noticed. The password stays the simulator's default, which the tests type as SIMTEST.
unitsim::Options UnitWithCounts() {
  unitsim::Options o;
  o.state.successCount = 1234;
  o.state.failCount = 7;
  return o;
}

TEST(ClearCount, TheReplyDecidesWhatTheFormShows) {
  struct Case {
    const char* name;
    std::string typed;
    // Empty when the unit is to answer normally.
    std::function<void(unitsim::Faults&)> fault;
    bool cleared;
    std::string message;
    MessageKind kind;
  };
  const Case cases[] = {
      {"Z", "SIMTEST", {}, true, "Success : Counter Cleared!   ", MessageKind::Information},
      {"small letters go as capitals",
       "simtest",
       {},
       true,
       "Success : Counter Cleared!   ",
       MessageKind::Information},
      {"E4: wrong password", "WRONG", {}, false, "Error : Password!   ", MessageKind::Error},
      {"any other byte is success", "SIMTEST",
       [](unitsim::Faults& f) { f.replies["CLEARCOUNT"].status = 0x00; }, true,
       "Success : Counter Cleared!   ", MessageKind::Information},
      // Nothing came back, so nothing is known to be cleared.
      {"no reply at all", "SIMTEST",
       [](unitsim::Faults& f) { f.replies["CLEARCOUNT"].silent = true; }, false,
       "Error : No Reply!   ", MessageKind::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(UnitWithCounts());
    ConnectFresh(s);
    // The form pads to six digits: 1234 shows as 001234 and 7 as 000007. Checked before the press,
    // so that the zeros expected later are known to come from it.
    ASSERT_EQ(s.Form().successCountText, "001234");
    // Set after connecting, so the connection itself meets a unit without faults.
    if (c.fault) s.Sim().MutateFaults(c.fault);
    // The table is const, while the operation wants a text it can change.
    std::string typed = c.typed;
    const HandlerOutcome<> pressed = ClearCount(s.Con(), typed);

    ASSERT_EQ(PacketsNamed(s, "CLEARCOUNT").size(), 1u);
    // Asserted, not expected, because the next lines index the first message.
    ASSERT_EQ(s.Ui().Messages().size(), 1u);
    EXPECT_EQ(s.Ui().Messages()[0].text, c.message);
    EXPECT_EQ(s.Ui().Messages()[0].kind, c.kind);
    EXPECT_EQ(pressed.Ok(), c.cleared);  // the dialog closes on it
    EXPECT_EQ(s.Form().successCountText, c.cleared ? "000000" : "001234");
    EXPECT_EQ(s.Form().failCountText, c.cleared ? "000000" : "000007");
    EXPECT_EQ(s.Unit().successCounter, c.cleared ? 0u : 1234u);
    EXPECT_EQ(s.Unit().failCounter, c.cleared ? 0u : 7u);
  }
}

TEST(ClearCount, WrongPasswordThenRightOneInTheSameDialog) {
  SimConsole s(UnitWithCounts());
  ConnectFresh(s);
  std::string wrong = "WRONG", right = "SIMTEST";
  EXPECT_FALSE(ClearCount(s.Con(), wrong).Ok());
  EXPECT_TRUE(ClearCount(s.Con(), right).Ok());
  // Asks the simulated unit itself, so a form that merely showed zeros would not pass.
  EXPECT_EQ(s.Sim().State().successCount, 0u);
  EXPECT_EQ(s.Form().successCountText, "000000");
}

TEST(ClearCount, EightCharacterPasswordPutsTheSumAtNineteen) {
  unitsim::Options o = UnitWithCounts();
  o.state.password = "ABCDEFGH";
  SimConsole s(o);
  ConnectFresh(s);
  std::string typed = "abcdefgh";
  ClearCount(s.Con(), typed);
  const auto sent = PacketsNamed(s, "CLEARCOUNT");
  ASSERT_EQ(sent.size(), 1u);
  // The 8 is the length byte at 10 and the password fills 11 to 18, so the sum of bytes 0 to 18
  // goes to 19 (high byte) and 20 (low byte).
  EXPECT_EQ(sent[0], WithSum(ExpectedPacket("CLEARCOUNT", Cat({{8}, Chars("ABCDEFGH")})), 19));
  EXPECT_EQ(sent[0][19], 0x05);  // "CLEARCOUNT" 08 "ABCDEFGH" sums to 0x51C
  EXPECT_EQ(sent[0][20], 0x1C);
  EXPECT_EQ(s.Form().successCountText, "000000");
  EXPECT_TRUE(s.Sim().Violations().empty());
}

TEST(ClearCount, ClearDoesNothingWhileDisconnectedOrBusy) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "disconnected");
    SimConsole s(UnitWithCounts());
    if (busy) {
      ConnectFresh(s);
      // Makes the console take the unit for busy while it stays connected.
      s.Unit().idle = 0;
    }
    const std::string before = s.Form().successCountText;
    std::string typed = "SIMTEST";
    ClearCount(s.Con(), typed);
    EXPECT_TRUE(PacketsNamed(s, "CLEARCOUNT").empty());
    EXPECT_TRUE(s.Ui().Messages().empty());
    EXPECT_EQ(s.Form().successCountText, before);
  }
}

TEST(ClearCount, NinthCharacterIsRefusedWithoutSending) {
  SimConsole s(UnitWithCounts());
  ConnectFresh(s);
  // Nine characters, one more than the longest password accepted; the operator sees the same
  // message as for a wrong one.
  std::string typed = "SIMTEST12";
  ClearCount(s.Con(), typed);
  EXPECT_TRUE(PacketsNamed(s, "CLEARCOUNT").empty());
  EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
  EXPECT_EQ(s.Form().successCountText, "001234");
}

}  // namespace
}  // namespace ordevan
