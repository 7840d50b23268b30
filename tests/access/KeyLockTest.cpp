#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AccessFixture.h"
#include "access/KeyLock.h"
#include "catalogue/DeviceSelectionHandlers.h"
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

unitsim::Options UnitLocked(uint8_t locked) {
  unitsim::Options o;
  o.state.keyLock = locked;
  return o;
}

// The operator clicks the check box: it now shows the other state, then the handler runs.
void ClickKeyLockBox(SimConsole& s) {
  s.Unit().keyLock = s.Unit().keyLock ? 0 : 1;
  OnKeyLockClicked(s.Con());
}

TEST(KeyLock, TickingLocksTheUnitAndTheGuardThenRefuses) {
  SimConsole s(UnitLocked(0));
  ConnectFresh(s);
  s.Ui().QueueKeyLock({"SIMTEST"});
  ClickKeyLockBox(s);

  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ExpectedPacket("KEYLOCK", Cat({{1, 7}, Chars("SIMTEST")})));
  ASSERT_EQ(s.Ui().DialogRuns().size(), 1u);
  EXPECT_EQ(s.Ui().DialogRuns()[0].captions[0], "Lock");
  EXPECT_EQ(s.Ui().DialogRuns()[0].pressResults, std::vector<bool>{true});
  EXPECT_EQ(s.Unit().keyLock, 1);
  EXPECT_EQ(s.Sim().State().keyLock, 1);
  EXPECT_TRUE(s.Ui().Messages().empty());

  // The guarded commands: no window, no transfer, no SETINFO.
  s.Sim().ClearRecord();
  OnDump(s.Con());
  OnDownload(s.Con());
  OnProgramOptionClicked(s.Con());  // a click on "Auto Verification"
  EXPECT_TRUE(s.ReceivedKeywords().empty());
  EXPECT_EQ(s.Ui().DialogRuns().size(), 1u);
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
  s.Ui().QueueKeyLock({"SIMTEST"});
  ClickKeyLockBox(s);
  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][10], 0);  // requested: unlock
  EXPECT_EQ(s.Ui().DialogRuns()[0].captions[0], "Unlock");
  EXPECT_EQ(s.Unit().keyLock, 0);

  s.Ui().QueueDump({});
  OnDump(s.Con());
  EXPECT_EQ(s.Ui().DialogRuns().size(), 2u);  // the window opened
}

TEST(KeyLock, ExitPutsTheBoxBackWithoutSending) {
  for (const uint8_t locked : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(locked));
    SimConsole s(UnitLocked(locked));
    ConnectFresh(s);
    s.Ui().QueueKeyLock({});
    ClickKeyLockBox(s);
    EXPECT_TRUE(PacketsNamed(s, "KEYLOCK").empty());
    EXPECT_EQ(s.Unit().keyLock, locked);
    EXPECT_EQ(s.Ui().DialogRuns()[0].captions[0], locked ? "Unlock" : "Lock");
  }
}

TEST(KeyLock, UnitReportsItsOwnStateAfterwards) {
  // 'Z' 00 to a lock request: the unit says it is unlocked, so the box is cleared.
  SimConsole s(UnitLocked(0));
  ConnectFresh(s);
  s.Sim().MutateFaults([](unitsim::Faults& f) {
    f.replies["KEYLOCK"].garbage = {'Z', 0x00};
    f.replies["KEYLOCK"].partial = 2;
  });
  s.Ui().QueueKeyLock({"SIMTEST"});
  ClickKeyLockBox(s);
  EXPECT_EQ(s.Unit().keyLock, 0);
  EXPECT_EQ(s.Ui().DialogRuns()[0].pressResults, std::vector<bool>{true});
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
    s.Ui().QueueKeyLock({c.typed});
    ClickKeyLockBox(s);
    const auto sent = PacketsNamed(s, "KEYLOCK");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin() + 12, sent[0].begin() + 12 + long(c.typed.size())),
              c.typed);
    EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
    EXPECT_EQ(s.Ui().DialogRuns()[0].pressResults, std::vector<bool>{false});
    EXPECT_EQ(s.Ui().DialogRuns()[0].captions, (std::vector<std::string>{"Lock", "Lock"}));
    EXPECT_EQ(s.Unit().keyLock, 0);  // Exit put the box back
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
  s.Ui().QueueKeyLock({"Ab3dEf7h"});
  ClickKeyLockBox(s);
  const auto sent = PacketsNamed(s, "KEYLOCK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], ExpectedPacket("KEYLOCK", Cat({{1, 8}, Chars("Ab3dEf7h")})));
  EXPECT_EQ(s.Unit().keyLock, 1);
  EXPECT_TRUE(s.Sim().Violations().empty());
}

TEST(KeyLock, DialogOpensWhileDisconnectedAndThePressFindsNoUnit) {
  SimConsole s;
  s.Ui().QueueKeyLock({"SIMTEST"});
  ClickKeyLockBox(s);
  EXPECT_TRUE(s.ReceivedKeywords().empty());
  // Nothing could be written, so no reply is waited for.
  EXPECT_EQ(s.Clock().EmptyWaits(), 0);
  EXPECT_EQ(MessageTexts(s.Ui()), std::vector<std::string>{"Error : Password!   "});
  EXPECT_EQ(s.Unit().keyLock, 0);
}

}  // namespace
}  // namespace ordevan
