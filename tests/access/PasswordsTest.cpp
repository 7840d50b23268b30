/*
 * Presses Password Change and Check Password against a simulated unit and compares the packets
 * byte for byte. The two differ in ways the tests pin down: SET_PW carries both texts in capitals,
 * followed by a sum, and tells the operator the result, whereas CHECK_PW carries one text as
 * typed, has no sum and leaves the message to its caller. ConnectFresh empties the packet record
 * and the wait counts first, so the numbers found belong to the press.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccessFixture.h"
#include "access/Passwords.h"

namespace ordevan {
namespace {

using testing::Cat;
using testing::Chars;
using testing::ConnectFresh;
using testing::ExpectedPacket;
using testing::MessageTexts;
using testing::PacketsNamed;
using testing::SimConsole;
using testing::UnitWithPassword;
using testing::WithSum;

// One press of Password Change's "Change" with the two texts typed.
HandlerOutcome<> Change(SimConsole& s, std::string current, std::string next) {
  // Both texts are taken by value, so literals can be passed and the operation changes only these
  // copies.
  return ChangePassword(s.Con(), current, next);
}

// One press of Check Password's "Check".
HandlerOutcome<> Check(SimConsole& s, std::string typed) { return CheckPassword(s.Con(), typed); }

// The body is a length byte and text for the current password, then the same for the new one. An
// empty current password still sends its length byte, 0.
TEST(PasswordChange, SetPwCarriesBothPasswordsAndTheirSum) {
  struct Case {
    const char* name;
    std::string unitPassword;
    std::string current, next;  // as typed
    std::vector<uint8_t> body;  // after the keyword, before the sum
    std::string stored;         // the unit's password afterwards
  };
  const Case cases[] = {
      {"three and two characters", "ABC", "ABC", "XY", Cat({{3}, Chars("ABC"), {2}, Chars("XY")}),
       "XY"},
      {"small letters go as capitals", "ABC", "abc", "xy",
       Cat({{3}, Chars("ABC"), {2}, Chars("XY")}), "XY"},
      {"empty current password", "", "", "NEW1", Cat({{0}, {4}, Chars("NEW1")}), "NEW1"},
      {"eight and eight", "SIMTEST8", "simtest8", "12345678",
       Cat({{8}, Chars("SIMTEST8"), {8}, Chars("12345678")}), "12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(UnitWithPassword(c.unitPassword));
    ConnectFresh(s);
    EXPECT_TRUE(Change(s, c.current, c.next).Ok());  // the dialog closes

    const auto sent = PacketsNamed(s, "SET_PW");
    ASSERT_EQ(sent.size(), 1u);
    // The sum follows the body directly, so its place moves with the lengths: a body of 7 bytes
    // puts it at 17, the longest here, 18 bytes, at 28.
    EXPECT_EQ(sent[0], WithSum(ExpectedPacket("SET_PW", c.body), 10 + c.body.size()));
    EXPECT_EQ(s.Sim().State().password, c.stored);
    // The simulator's own check of what it was sent must have found nothing to object to.
    EXPECT_TRUE(s.Sim().Violations().empty());
    ASSERT_EQ(s.Ui().Messages().size(), 1u);
    EXPECT_EQ(s.Ui().Messages()[0].text, "Success : Password Changed!   ");
    EXPECT_EQ(s.Ui().Messages()[0].kind, MessageKind::Information);
  }
}

TEST(PasswordChange, TheSumOfThreeAndTwoSitsAtSeventeenAndEighteen) {
  SimConsole s(UnitWithPassword("ABC"));
  ConnectFresh(s);
  Change(s, "ABC", "XY");
  const auto sent = PacketsNamed(s, "SET_PW");
  ASSERT_EQ(sent.size(), 1u);
  // "SET_PW    " 03 "ABC" 02 "XY": 0x272 + 3 + 0xC6 + 2 + 0xB1 = 0x3EE.
  EXPECT_EQ(sent[0][17], 0x03);
  EXPECT_EQ(sent[0][18], 0xEE);
  // Filler straight after the sum shows that it is two bytes long, high byte first.
  EXPECT_EQ(sent[0][19], 0x00);
}

// The unit starts with the simulator's default password, SIMTEST. A refusal must leave the
// connection usable, so the second press sends a packet of its own.
TEST(PasswordChange, RefusedPasswordKeepsTheDialogOpenForAnotherTry) {
  SimConsole s;
  ConnectFresh(s);
  EXPECT_FALSE(Change(s, "WRONG", "NEWPW").Ok());
  EXPECT_TRUE(Change(s, "SIMTEST", "NEWPW").Ok());
  EXPECT_EQ(PacketsNamed(s, "SET_PW").size(), 2u);
  EXPECT_EQ(MessageTexts(s.Ui()),
            (std::vector<std::string>{"Error : Password!   ", "Success : Password Changed!   "}));
  EXPECT_EQ(s.Ui().Messages()[0].kind, MessageKind::Error);
  EXPECT_EQ(s.Sim().State().password, "NEWPW");
}

TEST(PasswordChange, SilentUnitIsARefusalAfterFiveHundredPolls) {
  SimConsole s;
  ConnectFresh(s);
  s.Sim().MutateFaults([](unitsim::Faults& f) { f.replies["SET_PW"].silent = true; });
  EXPECT_FALSE(Change(s, "SIMTEST", "NEWPW").Ok());
  // Counts this press alone, since ConnectFresh set the counter back to zero.
  EXPECT_EQ(s.Clock().EmptyWaits(), 500);
  EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
}

TEST(PasswordChange, ChangeDoesNothingWhileDisconnectedOrBusy) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "disconnected");
    SimConsole s;
    if (busy) {
      ConnectFresh(s);
      // Still connected, but the console now takes the unit for busy.
      s.Unit().idle = 0;
    }
    EXPECT_FALSE(Change(s, "SIMTEST", "NEWPW").Ok());  // the dialog stays open
    EXPECT_TRUE(s.ReceivedKeywords().empty());
    // No message either, unlike a text that is too long, which is answered with the password
    // error.
    EXPECT_TRUE(s.Ui().Messages().empty());
  }
}

TEST(PasswordChange, TextsLongerThanTheBoxesNeverReachTheUnit) {
  SimConsole s;
  ConnectFresh(s);
  // The current password is right here, so only the nine characters of the new one can cause the
  // refusal; the next press turns this round with a nine-character current password.
  Change(s, "SIMTEST", "NINECHARS");
  Change(s, "SIMTEST12", "NEW");
  EXPECT_TRUE(PacketsNamed(s, "SET_PW").empty());
  EXPECT_EQ(MessageTexts(s.Ui()),
            (std::vector<std::string>{"Error : Password!   ", "Error : Password!   "}));
  EXPECT_EQ(s.Sim().State().password, "SIMTEST");
}

TEST(CheckPassword, ChecksTheTextAsTypedWithoutASum) {
  struct Case {
    const char* name;
    std::string typed;
    bool accepted;
  };
  const Case cases[] = {
      {"the unit's password", "SIMTEST", true},
      {"small letters are not made capitals", "simtest", false},
      {"empty", "", false},
      // 10 + 1 + 53 fill the packet to its last byte.
      {"53 characters", std::string(53, 'Q'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectFresh(s);
    EXPECT_EQ(Check(s, c.typed).Ok(), c.accepted);
    const auto sent = PacketsNamed(s, "CHECK_PW");
    // One packet in every case: even the empty text is sent, with length 0, and it is the unit
    // that refuses it.
    ASSERT_EQ(sent.size(), 1u);
    // No sum: after the password only filler.
    EXPECT_EQ(sent[0],
              ExpectedPacket("CHECK_PW", Cat({{uint8_t(c.typed.size())}, Chars(c.typed)})));
    EXPECT_TRUE(s.Ui().Messages().empty());  // the caller tells the operator
  }
}

// The dialog closes after its one press whatever the unit says (the window's dialog tests show
// it); the press itself is one CHECK_PW.
TEST(CheckPassword, SilenceAndOverlongTextAreNotAccepted) {
  struct Case {
    const char* name;
    std::string typed;
    bool silent;
    // CHECK_PW packets the unit must have received: 0 when the text is refused before sending.
    // With 54 characters the packet would need 10 + 1 + 54 = 65 bytes, one more than its 64.
    std::size_t packets;
  };
  const Case cases[] = {
      {"wrong password", std::string("WRONG"), false, 1},
      {"silent unit", std::string("SIMTEST"), true, 1},
      {"54 characters do not fit the packet", std::string(54, 'Q'), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectFresh(s);
    if (c.silent)
      s.Sim().MutateFaults([](unitsim::Faults& f) { f.replies["CHECK_PW"].silent = true; });
    EXPECT_FALSE(Check(s, c.typed).Ok());
    // Tells apart two refusals that look the same to the caller: one by the unit, or its silence,
    // after a packet, and one by the console without any.
    EXPECT_EQ(PacketsNamed(s, "CHECK_PW").size(), c.packets);
  }
}

}  // namespace
}  // namespace ordevan
