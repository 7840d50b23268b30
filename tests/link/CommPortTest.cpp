#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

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
#include "support/TempDir.h"

namespace ordevan {
namespace {

// A pseudo-terminal whose master side plays the unit.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void HangUp() {
    close(master);
    master = -1;
    close(slave);  // only the console's descriptor is left, as on a real unplugged device
    slave = -1;
  }
  std::vector<uint8_t> ReadExactly(size_t n) {
    std::vector<uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      uint8_t buf[256];
      const ssize_t r = read(master, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
};

bool OpenDefault(CCommPort& port, const std::string& path) {
  return port.Open(path, 115200, 8, CCommPort::kOneStopBit, CCommPort::kNoParity);
}

TEST(CommPort, RoundTripOverAPseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, pty.path));
  EXPECT_TRUE(port.IsRunning());
  EXPECT_EQ(port.PortName(), pty.path);

  const Packet p = BuildPacket(cmd::kGetInfo);
  EXPECT_EQ(port.Write(p.data(), int(p.size())), 64);
  const auto sent = pty.ReadExactly(64);
  ASSERT_EQ(sent.size(), 64u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), p.begin()));

  const uint8_t reply[] = {'Z', 1, 2};
  ASSERT_EQ(write(pty.master, reply, sizeof reply), 3);
  uint8_t got[8] = {};
  EXPECT_EQ(WaitReply(port, got, sizeof got, 3, 500), 3);
  EXPECT_EQ(got[0], 'Z');
  EXPECT_EQ(got[2], 2);
  port.Close();
  EXPECT_FALSE(port.IsRunning());
}

TEST(CommPort, WriteAfterCloseSendsNothing) {
  Pty pty;
  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, pty.path));
  port.Close();
  const Packet p = BuildPacket(cmd::kErase);
  EXPECT_EQ(port.Write(p.data(), int(p.size())), 0);
  uint8_t buf[64];
  fcntl(pty.master, F_SETFL, O_NONBLOCK);
  EXPECT_LE(read(pty.master, buf, sizeof buf), 0);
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

TEST(CommPort, OpenRefusesAPortAnotherHolderLocked) {
  Pty pty;
  const int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  CCommPort port;
  EXPECT_FALSE(OpenDefault(port, pty.path));
  close(other);
  EXPECT_TRUE(OpenDefault(port, pty.path));
}

TEST(CommPort, OpenRefusesUnknownLineSettings) {
  Pty pty;
  CCommPort port;
  EXPECT_FALSE(port.Open(pty.path, 12345, 8, 0, 0));
  EXPECT_FALSE(port.Open(pty.path, 115200, 9, 0, 0));
  EXPECT_FALSE(port.Open(pty.path, 115200, 8, 0, 4));
  EXPECT_TRUE(port.Open(pty.path, 115200, 8, 0, 0));
}

bool SameLine(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(CommPort, ClosePutsBackTheSettingsOpenFound) {
  // A terminal as a login leaves it: canonical, echoing, 9600 bit/s with parity.
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_cflag |= PARENB;
  cfsetispeed(&cooked, B9600);
  cfsetospeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  CCommPort port;
  ASSERT_TRUE(OpenDefault(port, name));
  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while the console has it";
  EXPECT_EQ(cfgetospeed(&during), speed_t(B115200));
  port.Close();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameLine(before, after));
  close(master);
  close(slave);
}

// The hang-up is told once, from the watch thread; a Close of our own tells nothing.
TEST(CommPort, AHangUpIsToldOnceFromTheWatchThread) {
  std::atomic<int> told{0};
  std::atomic<bool> fromWatchThread{false};
  const std::thread::id test = std::this_thread::get_id();
  CCommPort port;
  port.SetHangUpSink([&] {
    fromWatchThread = std::this_thread::get_id() != test;
    ++told;
  });
  Pty closed;
  ASSERT_TRUE(OpenDefault(port, closed.path));
  port.Close();
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(port.HungUp());

  Pty pty;
  ASSERT_TRUE(OpenDefault(port, pty.path));
  EXPECT_FALSE(port.HungUp());
  pty.HangUp();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(fromWatchThread);
  EXPECT_TRUE(port.HungUp());
  port.Close();
  EXPECT_FALSE(port.HungUp());
  EXPECT_EQ(told, 1);
}

TEST(CommPort, HangUpEndsTheWatchThreadAndLaterWaitsRunOut) {
  Pty pty;
  testing::FakeClock clock;
  CCommPort port(clock);
  ASSERT_TRUE(OpenDefault(port, pty.path));
  pty.HangUp();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port.WatchThreadAlive() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(port.WatchThreadAlive());
  uint8_t got[4];
  EXPECT_EQ(WaitReply(port, got, sizeof got, 1, 500), 0);
  EXPECT_EQ(clock.EmptyWaits(), 500);
  port.Close();

  Pty again;
  EXPECT_TRUE(OpenDefault(port, again.path));
  const uint8_t reply = 'Z';
  ASSERT_EQ(write(again.master, &reply, 1), 1);
  uint8_t one = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port.Queue().Count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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

TEST(CommPort, OversizedBatchFromTheLineSaysBuffFull) {
  Pty pty;
  CCommPort port;
  std::mutex m;
  std::vector<std::string> messages;
  port.SetMessageSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    messages.push_back(text);
  });
  ASSERT_TRUE(OpenDefault(port, pty.path));
  // 2000 bytes cannot fit into a ring of 1023, however the driver splits them, as long as no
  // piece fits; fill the ring first so that every piece is too big.
  std::vector<uint8_t> fill(1000, 1);
  ASSERT_EQ(write(pty.master, fill.data(), fill.size()), 1000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port.Queue().Count() < 1000 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(port.Queue().Count(), 1000);
  std::vector<uint8_t> more(100, 2);
  ASSERT_EQ(write(pty.master, more.data(), more.size()), 100);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!messages.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "buff full");
  EXPECT_EQ(port.Queue().Count(), 1000);
}

}  // namespace
}  // namespace ordevan
