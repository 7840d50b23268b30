#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"

namespace ordevan {
namespace {

using testing::Bytes;
using testing::ConnectQuietly;
using testing::SimConsole;
using Texts = std::array<std::string, 8>;

// The rest of the 64 bytes stays zero, so comparing whole frames also proves that the request
// carries no argument. The keyword must not be longer than 64 bytes.
Bytes BareRequest(std::string_view keyword) {
  Bytes p(64, 0);
  std::copy(keyword.begin(), keyword.end(), p.begin());
  return p;
}

TEST(SocketIdentity, IdsFillTheEightBoxes) {
  unitsim::Options o;
  const char* ids[8] = {"A", "ABCDEFGH", "", "S4", "SOCKET05", "x y", "7", "LAST"};
  for (int i = 0; i < 8; ++i) o.state.sockets[i].id = ids[i];
  SimConsole s(o);
  ConnectQuietly(s);
  Texts shown;
  s.Ui().SetShowHook([&](const FormTexts& f, const UnitState&) { shown = f.socketTexts; });
  ReadSocketIds(s.Con());
  // Eight letters come without a zero byte and show as exactly those eight.
  const Texts expected = {"A", "ABCDEFGH", "", "S4", "SOCKET05", "x y", "7", "LAST"};
  EXPECT_EQ(s.Form().socketTexts, expected);
  EXPECT_EQ(shown, expected);
  ASSERT_EQ(s.Sim().Received().size(), 1u);
  EXPECT_EQ(s.Sim().Received()[0].bytes, BareRequest("SOCKET ID "));
  EXPECT_TRUE(s.Sim().Violations().empty());
  EXPECT_TRUE(s.LogLines().empty());
}

TEST(SocketIdentity, CountsAbove100000ShowAsZero) {
  unitsim::Options o;
  // 100000 is the largest count shown as itself, and 100001 gives "0". The values 0xFFFFFFFF and
  // 0x80000000 would be negative as signed 32-bit numbers and slip under an upper limit, so they
  // pin an unsigned comparison.
  const uint32_t counts[8] = {0, 1, 99999, 100000, 100001, 0xFFFFFFFF, 0x80000000, 42};
  for (int i = 0; i < 8; ++i) o.state.sockets[i].count = counts[i];
  SimConsole s(o);
  ConnectQuietly(s);
  ReadSocketCounts(s.Con());
  EXPECT_EQ(s.Form().socketTexts, (Texts{"0", "1", "99999", "100000", "0", "0", "0", "42"}));
  ASSERT_EQ(s.Sim().Received().size(), 1u);
  EXPECT_EQ(s.Sim().Received()[0].bytes, BareRequest("SOCKET CNT"));
}

TEST(SocketIdentity, FieldsNoReplyByteReachedShowNothing) {
  struct Case {
    const char* name;
    std::function<void(Console&)> read;
    std::string keyword;
    std::function<void(unitsim::ReplyFault&)> fault;
    Texts expected;
    // What the clock must report after the read. A reply that stops early costs the same 500 as no
    // reply at all.
    int emptyWaits;
  };
  unitsim::Options o;
  for (int i = 0; i < 8; ++i) {
    // Each id is exactly eight letters, so a cut after 19 bytes is 8 + 8 + 3 and leaves "ID3" of
    // the third.
    o.state.sockets[i].id = "ID" + std::to_string(i + 1) + "abcde";
    o.state.sockets[i].count = uint32_t(1000 + i);
  }
  const Case cases[] = {
      // 19 bytes: sockets 1 and 2 whole, three letters of socket 3.
      {"ids cut short", ReadSocketIds, "SOCKET ID", [](unitsim::ReplyFault& f) { f.partial = 19; },
       {"ID1abcde", "ID2abcde", "ID3", "", "", "", "", ""}, 500},
      // 18 bytes: half of socket 3's count is no count.
      {"counts cut short", ReadSocketCounts, "SOCKET CNT",
       [](unitsim::ReplyFault& f) { f.partial = 18; },
       {"1000", "1001", "0", "0", "0", "0", "0", "0"}, 500},
      {"ids unanswered", ReadSocketIds, "SOCKET ID", [](unitsim::ReplyFault& f) { f.silent = true; },
       {"", "", "", "", "", "", "", ""}, 500},
      {"counts unanswered", ReadSocketCounts, "SOCKET CNT",
       [](unitsim::ReplyFault& f) { f.silent = true; }, {"0", "0", "0", "0", "0", "0", "0", "0"},
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s(o);
    ConnectQuietly(s);
    // The fault is set after connecting and is keyed by the keyword without the trailing space
    // that the id request has on the line.
    s.Sim().MutateFaults([&](unitsim::Faults& f) { c.fault(f.replies[c.keyword]); });
    c.read(s.Con());
    EXPECT_EQ(s.Form().socketTexts, c.expected);
    EXPECT_EQ(s.Clock().EmptyWaits(), c.emptyWaits);
  }
}

TEST(SocketIdentity, NothingHappensWhileDisconnectedOrBusy) {
  struct Case {
    const char* name;
    int connected;
    uint8_t idle;
  };
  const Case cases[] = {{"disconnected", 0, 1}, {"busy", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectQuietly(s);
    s.Unit().connected = c.connected;
    s.Unit().idle = c.idle;
    const Texts before = s.Form().socketTexts;
    const int shows = s.Ui().Shows();
    ReadSocketIds(s.Con());
    ReadSocketCounts(s.Con());
    EXPECT_TRUE(s.Sim().Received().empty());
    EXPECT_EQ(s.Form().socketTexts, before);
    EXPECT_EQ(s.Ui().Shows(), shows);
  }
}

}  // namespace
}  // namespace ordevan
