/*
 * Drives the console's socket commands against a simulated unit and checks the packet sent, the
 * log lines, the panel text per socket and the idle flag. Tests put reply faults into
 * unitsim::Options first, build a SimConsole from them, connect, clear the log and records where
 * connecting would blur the result, then run one handler and compare. Tables of cases pair a
 * handler with its keyword and expected texts. Watch collects what was on the panel during a
 * command, since the final state alone can't show the intermediate texts. The last test applies
 * the same scheme to reading the unit's counters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/Counters.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"
#include "OperationsFixture.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::ConnectWithDevice;
using testing::LoadImage;
using testing::PacketNamed;
using testing::PatternImage;
using testing::SimConsole;

using Lines = std::vector<std::string>;
using Handler = std::function<void(Console&)>;

// Fills the texts from index 0, which is the socket of mask bit 0. The count is not checked, so a
// list must not hold more texts than there are sockets.
SocketTexts Texts(std::initializer_list<const char*> texts) {
  SocketTexts t;
  std::size_t i = 0;
  for (const char* x : texts) t[i++] = x;
  return t;
}

// What the operator saw while a command ran: the panel and the idle flag at every refresh.
struct Seen {
  // Both vectors grow by one at each refresh, so the same index in panels and idle describes the
  // same moment.
  std::vector<SocketTexts> panels;
  std::vector<int> idle;
};

// The hook keeps a reference to seen, so seen has to live as long as refreshes can reach it. Set
// it after connecting, or the refreshes of the connection shift the indexes the tests rely on.
void Watch(SimConsole& s, Seen& seen) {
  s.Ui().SetShowHook([&seen](const FormTexts& form, const UnitState& unit) {
    seen.panels.push_back(form.socketTexts);
    seen.idle.push_back(unit.idle);
  });
}

// One command with one result mask. A set bit n means socket index n failed: 0x05 has bits 0 and
// 2, so the first and third texts are Fail, while 0x80 fails just the last socket.
struct MaskCase {
  const char* name;
  Handler handler;
  const char* keyword;
  // The first ten bytes are the keyword padded with spaces, and bytes 10 and 11 equal their sum,
  // high byte first. VERIFY and four spaces add up to 0x0255, hence 0x02, 0x55. A changed keyword
  // needs both bytes worked out again.
  std::vector<uint8_t> head;  // packet bytes 0 to 11
  std::function<void(unitsim::Faults&, uint8_t)> inject;
  uint8_t mask;
  const char* header;
  SocketTexts opening;
  SocketTexts outcome;
  // True for commands that hold the idle flag at 0 while the unit works. Erase leaves it at 1, so
  // the two kinds need different expectations at the same refresh.
  bool clearsIdle;
};

TEST(SocketCommands, MaskRepliesShowOneTextPerSocket) {
  const SocketTexts labels = SocketLabels();
  const MaskCase cases[] = {
      {"Verify 0x05", OnVerify, "VERIFY",
       {0x56, 0x45, 0x52, 0x49, 0x46, 0x59, 0x20, 0x20, 0x20, 0x20, 0x02, 0x55},
       [](unitsim::Faults& f, uint8_t m) { f.verifyMask = m; }, 0x05, " [  Verify  ] ", labels,
       Texts({"Fail", "Success", "Fail", "Success", "Success", "Success", "Success", "Success"}),
       true},
      {"Erase 0x80", OnErase, "ERASE",
       {0x45, 0x52, 0x41, 0x53, 0x45, 0x20, 0x20, 0x20, 0x20, 0x20, 0x02, 0x10},
       [](unitsim::Faults& f, uint8_t m) { f.eraseMask = m; }, 0x80, " [  Chip Erase  ] ", labels,
       Texts({"Done", "Done", "Done", "Done", "Done", "Done", "Done", "Fail"}), false},
      {"Erase 0x00", OnErase, "ERASE",
       {0x45, 0x52, 0x41, 0x53, 0x45, 0x20, 0x20, 0x20, 0x20, 0x20, 0x02, 0x10},
       [](unitsim::Faults& f, uint8_t m) { f.eraseMask = m; }, 0x00, " [  Chip Erase  ] ", labels,
       AllSockets("Done"), false},
      {"Blank Check 0x00", OnBlankCheck, "BLANKCHECK",
       {0x42, 0x4C, 0x41, 0x4E, 0x4B, 0x43, 0x48, 0x45, 0x43, 0x4B, 0x02, 0xC6},
       [](unitsim::Faults& f, uint8_t m) { f.blankCheckMask = m; }, 0x00, " [  Blank Check  ] ",
       AllSockets("Blank Check"), AllSockets("Success"), true},
      {"Blank Check 0x81", OnBlankCheck, "BLANKCHECK",
       {0x42, 0x4C, 0x41, 0x4E, 0x4B, 0x43, 0x48, 0x45, 0x43, 0x4B, 0x02, 0xC6},
       [](unitsim::Faults& f, uint8_t m) { f.blankCheckMask = m; }, 0x81, " [  Blank Check  ] ",
       AllSockets("Blank Check"),
       Texts({"Fail", "Success", "Success", "Success", "Success", "Success", "Success", "Fail"}),
       true},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    // The mask goes into the options before the console is built from them.
    c.inject(o.faults, c.mask);
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    // Connecting writes its own log lines and sends its own packets; both are dropped so that the
    // exact comparisons below see one command.
    s.Form().logText.clear();
    s.Sim().ClearRecord();
    Seen seen;
    Watch(s, seen);
    c.handler(s.Con());

    const auto packet = PacketNamed(s, c.keyword);
    // Stops here on a missing packet, because the next line reads twelve bytes from its start.
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 12), c.head);
    EXPECT_EQ(s.ReceivedKeywords(), Lines{c.keyword});
    EXPECT_EQ(s.LogLines(), (Lines{c.header, "   complete!!", ""}));
    EXPECT_EQ(s.Form().socketTexts, c.outcome);
    // The opening texts were on the panel while the unit worked, with the flag as the command
    // keeps it; the outcome came with the next log line.
    ASSERT_GE(seen.panels.size(), 3u);
    // Index 1 is the second refresh since the command began; the size check above makes it valid.
    EXPECT_EQ(seen.panels[1], c.opening);
    EXPECT_EQ(seen.idle[1], c.clearsIdle ? 0 : 1);
    EXPECT_EQ(seen.panels.back(), c.outcome);
    // Whether or not the command cleared the flag, it must be 1 again afterwards, or the next
    // command would be refused as busy.
    EXPECT_EQ(s.Unit().idle, 1);
    EXPECT_TRUE(s.Sim().Violations().empty());
  }
}

TEST(SocketCommands, VerifyShowsItsIndicatorUntilTheEnd) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  OnVerify(s.Con());
  EXPECT_EQ(s.Ui().StatusTexts(), (Lines{"Verify..", "Ready"}));
  EXPECT_FALSE(s.Ui().ProgressActive());
}

struct SilentCase {
  const char* name;
  Handler handler;
  const char* keyword;
  // How many empty waits the command spends on a reply before it gives up; Erase and Buffer
  // Checksum wait half as long as the others.
  int polls;
  const char* header;
};

TEST(SocketCommands, AnUnansweredCommandFailsAfterItsOwnWait) {
  const SilentCase cases[] = {
      {"Verify", OnVerify, "VERIFY", 1000, " [  Verify  ] "},
      {"Erase", OnErase, "ERASE", 500, " [  Chip Erase  ] "},
      {"Blank Check", OnBlankCheck, "BLANKCHECK", 1000, " [  Blank Check  ] "},
      {"Device Checksum", OnDeviceChecksum, "CHECKSUM", 1000, " [ Device Checksum ] "},
      {"Buffer Checksum", OnBufferChecksum, "BUFCHKSUM", 500, " [ Buffer Checksum ] "},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    // The fault is tied to this keyword alone, so connecting still gets its answers.
    o.faults.replies[c.keyword].silent = true;
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    // Leaves out the waits spent on connecting, since the count below is exact.
    s.Clock().ResetCounts();
    c.handler(s.Con());
    // One empty wait comes on top of the reply polls: 1001 in total for Verify, 501 for Erase.
    EXPECT_EQ(s.Clock().EmptyWaits(), 1 + c.polls);
    EXPECT_EQ(s.LogLines(), (Lines{c.header, "   Fail!!", ""}));
    EXPECT_EQ(s.Form().socketTexts, AllSockets("Fail"));
    EXPECT_EQ(s.Unit().idle, 1);
  }
}

// A mask reply is RESULT and one byte, seven in all; a checksum reply is RESULT and two bytes,
// eight in all. Anything shorter, or with another word in front, must fail all sockets and not be
// read in part.
TEST(SocketCommands, RepliesThatAreNotAWholeResultFailEverySocket) {
  struct Case {
    const char* name;
    Handler handler;
    const char* keyword;
    std::function<void(unitsim::ReplyFault&)> fault;
    const char* header;
  };
  const Case cases[] = {
      {"one letter off", OnVerify, "VERIFY",
       [](unitsim::ReplyFault& f) { f.status = uint8_t('Q'); }, " [  Verify  ] "},
      {"six bytes of seven", OnErase, "ERASE", [](unitsim::ReplyFault& f) { f.partial = 6; },
       " [  Chip Erase  ] "},
      {"checksum one byte short", OnBufferChecksum, "BUFCHKSUM",
       [](unitsim::ReplyFault& f) { f.partial = 7; }, " [ Buffer Checksum ] "},
      {"checksum reply of another word", OnDeviceChecksum, "CHECKSUM",
       [](unitsim::ReplyFault& f) {
         // This reply has the full eight bytes, so its length is right and only the word can give
         // it away.
         f.garbage = Bytes("REPLY!\x1A\x2B");
         f.partial = 8;
       },
       " [ Device Checksum ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    c.fault(o.faults.replies[c.keyword]);
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    c.handler(s.Con());
    EXPECT_EQ(s.LogLines(), (Lines{c.header, "   Fail!!", ""}));
    EXPECT_EQ(s.Form().socketTexts, AllSockets("Fail"));
  }
}

// The unit's answer to Erase comes after the console gave up on it: the next command's drain
// removes it, so it is never taken for that command's reply.
TEST(SocketCommands, ALateReplyIsDrainedByTheNextCommand) {
  unitsim::Options o;
  o.faults.replies["ERASE"].silent = true;
  // The late Erase reply carries mask 0, which Verify would show as eight times Success. A mask of
  // 0x05 makes the two replies distinguishable on the panel.
  o.faults.verifyMask = 0x05;
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  OnErase(s.Con());
  ASSERT_EQ(s.Form().socketTexts, AllSockets("Fail"));
  // The explicit length of 7 keeps the zero byte at the end, which is the mask; a plain C string
  // would stop before it.
  for (uint8_t b : Bytes(std::string_view("RESULT\0", 7))) s.Con().Port().Queue().Put(b);
  s.Form().logText.clear();
  OnVerify(s.Con());
  EXPECT_EQ(s.Form().socketTexts,
            Texts({"Fail", "Success", "Fail", "Success", "Success", "Success", "Success", "Success"}));
  EXPECT_EQ(s.LogLines(), (Lines{" [  Verify  ] ", "   complete!!", ""}));
}

TEST(SocketCommands, ChecksumsAreLoggedWithFourDigits) {
  struct Case {
    Handler handler;
    const char* keyword;
    std::vector<uint8_t> head;
    // The two bytes after RESULT, high byte first: 0x1A and 0x2B are logged as 1A2B, and 0x00 and
    // 0x0F as 000F, which shows that leading zeros are kept.
    uint8_t high, low;
    const char* header;
    const char* line;
    bool clearsIdle;
  };
  const Case cases[] = {
      {OnDeviceChecksum, "CHECKSUM",
       {0x43, 0x48, 0x45, 0x43, 0x4B, 0x53, 0x55, 0x4D, 0x20, 0x20, 0x02, 0x93}, 0x1A, 0x2B,
       " [ Device Checksum ] ", "  : 1A2B", true},
      {OnBufferChecksum, "BUFCHKSUM",
       {0x42, 0x55, 0x46, 0x43, 0x48, 0x4B, 0x53, 0x55, 0x4D, 0x20, 0x02, 0xC8}, 0x00, 0x0F,
       " [ Buffer Checksum ] ", "  : 000F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    unitsim::Options o;
    std::vector<uint8_t> reply = Bytes("RESULT");
    reply.insert(reply.end(), {c.high, c.low});
    o.faults.replies[c.keyword].garbage = reply;
    // Set to the full length of the prepared reply, eight bytes, so nothing is cut off.
    o.faults.replies[c.keyword].partial = reply.size();
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    s.Form().logText.clear();
    s.Sim().ClearRecord();
    // Starts from texts other than the labels, so the check below proves that the command put the
    // labels back.
    s.Form().socketTexts = AllSockets("Done");
    Seen seen;
    Watch(s, seen);
    c.handler(s.Con());
    const auto packet = PacketNamed(s, c.keyword);
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 12), c.head);
    EXPECT_EQ(s.LogLines(), (Lines{c.header, c.line, ""}));
    EXPECT_EQ(s.Form().socketTexts, SocketLabels());
    ASSERT_GE(seen.idle.size(), 2u);
    EXPECT_EQ(seen.idle[1], c.clearsIdle ? 0 : 1);
  }
}

// After a Download the unit's buffer checksum is the file checksum the console computed.
TEST(SocketCommands, BufferChecksumAfterDownloadMatchesTheFileChecksum) {
  SimConsole s;
  ConnectWithDevice(s);
  LoadImage(s, PatternImage(3000), "20", "FFF");
  OnDownload(s.Con());
  // The log ends with an empty line, so the last message is the entry before it. Without a
  // successful download the two checksums would have no reason to agree.
  ASSERT_EQ(s.LogLines().end()[-2], "Success!!");
  s.Form().logText.clear();
  OnBufferChecksum(s.Con());
  EXPECT_EQ(s.LogLines(), (Lines{" [ Buffer Checksum ] ", "  : " + s.Form().dataInfo.checksum, ""}));
}

// A command refused by its flags sends and logs nothing and leaves the panel alone.
TEST(SocketCommands, RefusedWhileDisconnectedOrBusy) {
  const std::pair<const char*, Handler> handlers[] = {
      {"Program", OnProgram},         {"Verify", OnVerify},
      {"Erase", OnErase},             {"Blank Check", OnBlankCheck},
      {"Device Checksum", OnDeviceChecksum}, {"Buffer Checksum", OnBufferChecksum},
  };
  const std::pair<const char*, std::function<void(UnitState&)>> states[] = {
      {"disconnected", [](UnitState& u) { u.connected = 0; }},
      {"busy", [](UnitState& u) { u.idle = 0; }},
  };
  for (const auto& [name, handler] : handlers) {
    for (const auto& [stateName, setState] : states) {
      SCOPED_TRACE(std::string(name) + ", " + stateName);
      SimConsole s;
      ASSERT_TRUE(s.Connect());  // the line stays open, so anything sent would arrive
      s.Form().logText.clear();
      s.Sim().ClearRecord();
      // A text that a running command would replace, so an untouched panel can be told from a
      // redrawn one.
      s.Form().socketTexts = AllSockets("Done");
      setState(s.Unit());
      // Taken after setState, so the busy case expects the flag to stay 0: a refused command must
      // not release a flag that another one holds.
      const int idle = s.Unit().idle;
      handler(s.Con());
      testing::SettleUnit(s);
      EXPECT_TRUE(s.Sim().Received().empty());
      EXPECT_EQ(s.Form().logText, "");
      EXPECT_EQ(s.Form().socketTexts, AllSockets("Done"));
      EXPECT_EQ(s.Unit().idle, idle);
    }
  }
}

TEST(Counters, GetCountRepliesAndTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(unitsim::ReplyFault&)> fault;
    // Whether the reply counts as valid. If not, the call reports failure and neither of the
    // changed counts may appear.
    bool taken;
  };
  const Case cases[] = {
      {"accepted", [](unitsim::ReplyFault&) {}, true},
      {"refused", [](unitsim::ReplyFault& f) { f.status = uint8_t('N'); }, false},
      {"cut short", [](unitsim::ReplyFault& f) { f.partial = 5; }, false},
      {"silent", [](unitsim::ReplyFault& f) { f.silent = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options o;
    // Looking up the keyword creates a fault entry with default values; the accepted case leaves
    // it so, and the unit answers normally.
    c.fault(o.faults.replies["GETCOUNT"]);
    SimConsole s(o);
    ASSERT_TRUE(s.Connect());
    // The unit's counts change after the connection's GETINFO showed them.
    s.Sim().Mutate([](unitsim::UnitState& st) {
      st.successCount = 1234;
      st.failCount = 7;
    });
    s.Sim().ClearRecord();
    s.Form().logText.clear();
    EXPECT_EQ(ReadCounters(s.Con()).Ok(), c.taken);
    // Counts are shown with six digits, zeros in front: 1234 becomes 001234 and 7 becomes 000007.
    EXPECT_EQ(s.Form().successCountText, c.taken ? "001234" : "000000");
    EXPECT_EQ(s.Form().failCountText, c.taken ? "000007" : "000000");
    EXPECT_EQ(s.Unit().successCounter, c.taken ? 1234u : 0u);
    // Unlike the socket commands, reading the counters writes nothing to the log, even when it
    // fails.
    EXPECT_TRUE(s.Form().logText.empty());
    const auto packet = PacketNamed(s, "GETCOUNT");
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(std::string(packet.begin(), packet.begin() + 10), "GETCOUNT  ");
    // Bytes 10 and 11 are again the sum of the first ten: GETCOUNT and two spaces give 0x02A9.
    EXPECT_EQ(packet[10], 0x02);
    EXPECT_EQ(packet[11], 0xA9);
  }
}

}  // namespace
}  // namespace ordevan
