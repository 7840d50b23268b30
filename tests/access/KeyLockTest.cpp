#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AccessFixture.h"
#include "access/KeyLock.h"
#include "dump/DumpData.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"

namespace ordevan {
namespace {

using testing::Cat;
using testing::Chars;
using testing::ConnectFresh;
using testing::ExpectedPacket;
using testing::MessageTexts;
using testing::PacketsNamed;
using testing::SimConsole;

constexpr const char* kGuardMessage =
    "Key Locked!!\r\nIf you use this function, you must disable 'Key Lock'.";

// The form takes this state over on connecting, so a test starts with the box and the unit in
// agreement.
unitsim::Options UnitLocked(uint8_t locked) {
  unitsim::Options o;
  o.state.keyLock = locked;
  return o;
}

// One press of the Key Lock dialog's button, which offers the change away from the unit's
// state; `lockState` is that state, as the dialog keeps it between presses.
HandlerOutcome<> Press(SimConsole& s, uint8_t& lockState, std::string typed) {
  return SwitchKeyLock(s.Con(), lockState, typed);
}

TEST(KeyLock, TickingLocksTheUnitAndTheGuardThenRefuses) {
  SimConsole s(UnitLocked(0));
  ConnectFresh(s);
  uint8_t lockState = uint8_t(s.Unit().keyLock);
  EXPECT_EQ(KeyLockCaption(lockState), "Lock");
  EXPECT_TRUE(Press(s, lockState, "SIMTEST").Ok());

  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ExpectedPacket("KEYLOCK", Cat({{1, 7}, Chars("SIMTEST")})));
  EXPECT_EQ(lockState, 1);
  EXPECT_EQ(s.Unit().keyLock, 1);
  EXPECT_EQ(s.Sim().State().keyLock, 1);
  EXPECT_TRUE(s.Ui().Messages().empty());

  // The guarded commands: no window, no transfer, no SETINFO.
  s.Sim().ClearRecord();
  EXPECT_EQ(DumpRefusal(s.Con()), HandlerStatus::kKeyLocked);
  OnDownload(s.Con());
  OnProgramOptionClicked(s.Con());  // a click on "Auto Verification"
  EXPECT_TRUE(s.ReceivedKeywords().empty());
  EXPECT_EQ(MessageTexts(s.Ui()),
            (std::vector<std::string>{kGuardMessage, kGuardMessage, kGuardMessage}));
  for (const auto& m : s.Ui().Messages()) EXPECT_EQ(m.kind, MessageKind::Plain);
  const auto lines = s.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error : Key Locked"), lines.end());
}

TEST(KeyLock, UnlockingOffersUnlockAndFreesTheGuardedCommands) {
  SimConsole s(UnitLocked(1));
  ConnectFresh(s);
  ASSERT_EQ(s.Unit().keyLock, 1);
  uint8_t lockState = uint8_t(s.Unit().keyLock);
  EXPECT_EQ(KeyLockCaption(lockState), "Unlock");
  Press(s, lockState, "SIMTEST");
  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][10], 0);  // requested: unlock
  EXPECT_EQ(s.Unit().keyLock, 0);

  EXPECT_EQ(DumpRefusal(s.Con()), HandlerStatus::kOk);  // the window opens
}

TEST(KeyLock, UnitReportsItsOwnStateAfterwards) {
  // 'Z' 00 to a lock request: the unit says it is unlocked, so the box is cleared.
  SimConsole s(UnitLocked(0));
  ConnectFresh(s);
  s.Sim().MutateFaults([](unitsim::Faults& f) {
    f.replies["KEYLOCK"].garbage = {'Z', 0x00};
    f.replies["KEYLOCK"].partial = 2;
  });
  uint8_t lockState = 0;
  EXPECT_TRUE(Press(s, lockState, "SIMTEST").Ok());
  EXPECT_EQ(lockState, 0);
  EXPECT_EQ(s.Unit().keyLock, 0);
}

TEST(KeyLock, RefusalsKeepTheDialogOpenAndChangeNothing) {
  struct Case {
    const char* name;
    std::string typed;
    std::function<void(unitsim::Faults&)> fault;
    int emptyWaits;  // polls of a silent unit
  };
  const Case cases[] = {
      {"wrong password", "WRONG", {}, 0},
      {"small letters are sent as typed", "simtest", {}, 0},
      {"no reply", "SIMTEST", [](unitsim::Faults& f) { f.replies["KEYLOCK"].silent = true; }, 500},
      // 'Z' alone tells nothing of the state the unit is in now.
      {"Z without the state", "SIMTEST",
       [](unitsim::Faults& f) { f.replies["KEYLOCK"].partial = 1; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(UnitLocked(0));
    ConnectFresh(s);
    if (c.fault) s.Sim().MutateFaults(c.fault);
    uint8_t lockState = 0;
    EXPECT_FALSE(Press(s, lockState, c.typed).Ok());  // the dialog stays open
    const auto sent = PacketsNamed(s, "KEYLOCK");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin() + 12, sent[0].begin() + 12 + long(c.typed.size())),
              c.typed);
    EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
    EXPECT_EQ(KeyLockCaption(lockState), "Lock");
    EXPECT_EQ(s.Unit().keyLock, 0);
    if (c.emptyWaits >= 0) {
      EXPECT_EQ(s.Clock().EmptyWaits(), c.emptyWaits);
    }
  }
}

TEST(KeyLock, EightCharacterPasswordFillsTwelveToNineteen) {
  unitsim::Options o = UnitLocked(0);
  o.state.password = "Ab3dEf7h";
  SimConsole s(o);
  ConnectFresh(s);
  uint8_t lockState = 0;
  Press(s, lockState, "Ab3dEf7h");
  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ExpectedPacket("KEYLOCK", Cat({{1, 8}, Chars("Ab3dEf7h")})));
  EXPECT_EQ(s.Unit().keyLock, 1);
  EXPECT_TRUE(s.Sim().Violations().empty());
}

TEST(KeyLock, DialogOpensWhileDisconnectedAndThePressFindsNoUnit) {
  SimConsole s;
  uint8_t lockState = 0;
  EXPECT_FALSE(Press(s, lockState, "SIMTEST").Ok());
  EXPECT_TRUE(s.ReceivedKeywords().empty());
  // Nothing could be written, so no reply is waited for.
  EXPECT_EQ(s.Clock().EmptyWaits(), 0);
  EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
  EXPECT_EQ(s.Unit().keyLock, 0);
}

}  // namespace
}  // namespace ordevan
