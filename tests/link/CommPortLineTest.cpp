// The port against a real line on every system: a pseudo-terminal on POSIX, a COM port that
// Wine maps to a pseudo-terminal on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/CCommPort.h"
#include "link/Packet.h"
#include "support/FakeClock.h"
#include "support/LineCounter.h"
#include "support/LinePeer.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

using testing::LinePeer;

bool OpenDefault(CCommPort& port, const std::string& name) {
  return port.Open(name, 115200, 8, CCommPort::kOneStopBit, CCommPort::kNoParity);
}

// Polls a condition the watch thread brings about; the bound only keeps a broken port from
// hanging the test.
template <class Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class CommPortLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.Ready()) << peer.Error(); }
  LinePeer peer;
};

TEST_F(CommPortLine, APacketGoesOutAndTheReplyComesIn) {
  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  EXPECT_TRUE(port.IsRunning());
  EXPECT_EQ(port.PortName(), peer.PortName());

  const Packet p = BuildPacket(cmd::kGetInfo);
  EXPECT_EQ(port.Write(p.data(), int(p.size())), 64);
  const auto sent = peer.Receive(64, 5000);
  ASSERT_EQ(sent.size(), 64u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), p.begin()));

  ASSERT_TRUE(peer.Send({'Z', 1, 2}));
  uint8_t got[8] = {};
  EXPECT_EQ(WaitReply(port, got, sizeof got, 3, 500), 3);
  EXPECT_EQ(got[0], 'Z');
  EXPECT_EQ(got[2], 2);
  port.Close();
  EXPECT_FALSE(port.IsRunning());
}

TEST_F(CommPortLine, WriteAfterCloseSendsNothing) {
  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  port.Close();
  const Packet p = BuildPacket(cmd::kErase);
  EXPECT_EQ(port.Write(p.data(), int(p.size())), 0);
  EXPECT_TRUE(peer.Receive(64, 200).empty());
}

TEST(CommPort, CloseOnAClosedPortIsHarmless) {
  CCommPort port;
  port.Close();
  port.Close();
  EXPECT_FALSE(port.IsRunning());
  const uint8_t b = 1;
  EXPECT_EQ(port.Write(&b, 1), 0);
}

TEST(CommPort, OpenFailsSilentlyOnWhatIsNotAPort) {
  testing::TempDir dir;
  const std::string file = (dir.Path() / "plain").string();
  std::ofstream(file) << "x";
  int messages = 0;
  CCommPort port;
  port.SetMessageSink([&](const std::string&) { ++messages; });
  EXPECT_FALSE(OpenDefault(port, (dir.Path() / "missing").string()));
  EXPECT_FALSE(OpenDefault(port, file));
  EXPECT_FALSE(port.IsRunning());
  EXPECT_EQ(messages, 0);
}

TEST_F(CommPortLine, OpenRefusesUnknownLineSettings) {
  CCommPort port;
  EXPECT_FALSE(port.Open(peer.PortName(), 12345, 8, 0, 0));
  EXPECT_FALSE(port.Open(peer.PortName(), 115200, 9, 0, 0));
  EXPECT_FALSE(port.Open(peer.PortName(), 115200, 8, 0, 4));
  EXPECT_TRUE(port.Open(peer.PortName(), 115200, 8, 0, 0));
}

struct FramingCase {
  uint32_t rate;
  uint8_t stopBits;
  uint8_t parity;
  uint8_t byteSize;
};

// What Open asks for is what the far end of the line sees, on a raw line; Close puts back
// the line as a login had left it. A pseudo-terminal keeps the rate and the stop bits but is
// always 8 bits without parity (the kernel sees to it), so those two cannot be seen here.
TEST_F(CommPortLine, TheLineTakesTheRateAndFramingAndGetsItsOwnBack) {
  const FramingCase cases[] = {
      {115200, CCommPort::kOneStopBit, CCommPort::kNoParity, 8},
      {9600, CCommPort::kTwoStopBits, CCommPort::kEvenParity, 7},
      {57600, CCommPort::kOneStopBit, CCommPort::kOddParity, 8},
  };
  ASSERT_TRUE(peer.Cook(19200));
  const auto before = peer.LineNow();
  ASSERT_TRUE(before.has_value());
  ASSERT_FALSE(before->raw);
  for (const FramingCase& c : cases) {
    CCommPort port;
    ASSERT_TRUE(port.Open(peer.PortName(), c.rate, c.byteSize, c.stopBits, c.parity)) << c.rate;
    const auto during = peer.LineNow();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->baudRate, c.rate);
    EXPECT_EQ(during->stopBits, c.stopBits == CCommPort::kTwoStopBits ? 2 : 1) << c.rate;
    EXPECT_TRUE(during->raw) << c.rate;
    port.Close();
    EXPECT_EQ(peer.LineNow(), before) << "after " << c.rate;
  }
}

// Bytes the unit sent before the console opened the port are not taken as a reply.
TEST_F(CommPortLine, OpenPurgesWhatWaitedOnTheLine) {
  ASSERT_TRUE(peer.SendAndSettle({0x11, 0x22, 0x33, 0x44}));
  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  ASSERT_TRUE(peer.Send({'Z'}));
  uint8_t got[16] = {};
  EXPECT_EQ(WaitReply(port, got, sizeof got, 1, 500), 1);
  EXPECT_EQ(got[0], 'Z');
}

// The watch thread wakes on arrival and so does the reply wait: no poll of the budget runs
// out while the reply is on its way.
TEST_F(CommPortLine, AReplyWakesTheWaitAsItArrives) {
  testing::LineCounter line;
  // Silent once the whole reply is in the ring: the fake clock waits in real time till then.
  testing::FakeClock clock([&] { return line.BytesQueuedSinceOpen() >= 3; });
  CCommPort port(clock);
  port.SetObserver(&line);
  std::atomic<bool> sent{false};
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  std::thread unit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the wait begin first
    sent = peer.Send({'Z', 0x01, 0x22});
  });
  uint8_t got[8] = {};
  const int moved = WaitReply(port, got, sizeof got, 3, 3);
  unit.join();
  ASSERT_TRUE(sent);
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(got[2], 0x22);
  EXPECT_EQ(clock.EmptyWaits(), 0);
}

// A line that takes nothing (a unit that stopped reading) cannot hold a Write for ever.
TEST_F(CommPortLine, AWriteTheLineDoesNotTakeEndsWithinItsWait) {
  CCommPort port;
  testing::LineCounter line;
  port.SetObserver(&line);
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  const std::vector<uint8_t> block(4 << 20, 0x5A);
  const int written = port.Write(block.data(), int(block.size()));
  EXPECT_LT(written, int(block.size()));
  EXPECT_EQ(line.BytesWritten(), uint64_t(written));
  port.Close();
  EXPECT_FALSE(port.IsRunning());
}

// The hang-up is told once, from the watch thread; a Close of our own tells nothing.
TEST_F(CommPortLine, ARemovedDeviceIsToldOnceFromTheWatchThread) {
  std::atomic<int> told{0};
  std::atomic<bool> fromWatchThread{false};
  const std::thread::id test = std::this_thread::get_id();
  CCommPort port;
  port.SetHangUpSink([&] {
    fromWatchThread = std::this_thread::get_id() != test;
    ++told;
  });
  LinePeer closed;
  ASSERT_TRUE(closed.Ready()) << closed.Error();
  ASSERT_TRUE(OpenDefault(port, closed.PortName()));
  port.Close();
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(port.HungUp());

  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  EXPECT_FALSE(port.HungUp());
  ASSERT_TRUE(peer.HangUp());
  EXPECT_TRUE(Eventually([&] { return told > 0; }));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(fromWatchThread);
  EXPECT_TRUE(port.HungUp());
  port.Close();
  EXPECT_FALSE(port.HungUp());
  EXPECT_EQ(told, 1);
}

TEST_F(CommPortLine, ARemovedDeviceEndsTheWatchThreadAndLaterWaitsRunOut) {
  testing::FakeClock clock;
  CCommPort port(clock);
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  ASSERT_TRUE(peer.HangUp());
  EXPECT_TRUE(Eventually([&] { return !port.WatchThreadAlive(); }));
  uint8_t got[4];
  EXPECT_EQ(WaitReply(port, got, sizeof got, 1, 500), 0);
  EXPECT_EQ(clock.EmptyWaits(), 500);
  port.Close();

  LinePeer again;
  ASSERT_TRUE(again.Ready()) << again.Error();
  EXPECT_TRUE(OpenDefault(port, again.PortName()));
  ASSERT_TRUE(again.Send({'Z'}));
  EXPECT_TRUE(Eventually([&] { return port.Queue().Count() > 0; }));
  uint8_t one = 0;
  EXPECT_EQ(WaitReply(port, &one, 1, 1, 1), 1);
  EXPECT_EQ(one, 'Z');
}

struct BatchCase {
  int alreadyQueued;
  int batch;
  bool fits;
};

TEST(CommPort, ABatchIsQueuedWholeOrDroppedWhole) {
  const BatchCase cases[] = {{0, 1023, true}, {0, 1024, false}, {100, 923, true},
                             {100, 924, false}, {1023, 1, false}, {0, 0, true}};
  std::vector<uint8_t> bytes(2048, 0x5A);
  for (const BatchCase& c : cases) {
    CByteQueue q;
    for (int i = 0; i < c.alreadyQueued; ++i) q.Put(1);
    EXPECT_EQ(QueueBatch(q, bytes.data(), c.batch), c.fits) << c.alreadyQueued << "+" << c.batch;
    EXPECT_EQ(q.Count(), c.alreadyQueued + (c.fits ? c.batch : 0));
  }
}

TEST_F(CommPortLine, OversizedBatchFromTheLineSaysBuffFull) {
  CCommPort port;
  std::mutex m;
  std::vector<std::string> messages;
  port.SetMessageSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    messages.push_back(text);
  });
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  // Fill the ring first, so that every piece of what follows is too big for what is left,
  // however the driver splits it.
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(1000, 1)));
  ASSERT_TRUE(Eventually([&] { return port.Queue().Count() >= 1000; }));
  ASSERT_EQ(port.Queue().Count(), 1000);
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(100, 2)));
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return !messages.empty();
  }));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "buff full");
  EXPECT_EQ(port.Queue().Count(), 1000);
}

// With an overflow sink the overflow comes as data naming the port, and no text at all.
TEST_F(CommPortLine, AnOverflowSinkIsToldThePortAndTheBytesLost) {
  CCommPort port;
  std::mutex m;
  std::vector<LineOverflow> overflows;
  int messages = 0;
  port.SetMessageSink([&](const std::string&) {
    std::lock_guard<std::mutex> lock(m);
    ++messages;
  });
  port.SetOverflowSink([&](const LineOverflow& o) {
    std::lock_guard<std::mutex> lock(m);
    overflows.push_back(o);
  });
  ASSERT_TRUE(OpenDefault(port, peer.PortName()));
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(1000, 1)));
  ASSERT_TRUE(Eventually([&] { return port.Queue().Count() >= 1000; }));
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(100, 2)));
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return !overflows.empty();
  }));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(overflows.empty());
  int lost = 0;
  for (const LineOverflow& o : overflows) {
    EXPECT_EQ(o.portName, peer.PortName());
    lost += o.droppedBytes;
  }
  EXPECT_GT(lost, 0);
  EXPECT_LE(lost, 100);
  EXPECT_EQ(messages, 0);
}

}  // namespace
}  // namespace ordevan
