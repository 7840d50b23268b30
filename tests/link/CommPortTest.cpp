// What only a POSIX terminal device shows: its locks and its whole termios.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "link/CCommPort.h"
#include "support/PtyLine.h"

namespace ordevan {
namespace {

// The same five line settings serve each test here, so a refused Open points to the lock and not
// to the framing.
bool OpenDefault(CCommPort& port, const std::string& path) {
  return port.Open(path, 115200, 8, CCommPort::kOneStopBit, CCommPort::kNoParity);
}

// An flock belongs to one open of the device and not to the process, so a lock taken here through
// a separate descriptor blocks the port just as another program's would.
TEST(CommPort, OpenRefusesAPortAnotherHolderLocked) {
  testing::PtyLine pty;
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int other = open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  CCommPort port;
  EXPECT_FALSE(OpenDefault(port, pty.Path()));
  EXPECT_TRUE(port.LastOpenBusy());
  // Closing the only descriptor of that open drops its lock, so the same port object succeeds on a
  // second try.
  close(other);
  EXPECT_TRUE(OpenDefault(port, pty.Path()));
}

// Not shared: a second console on the same unit is refused until the first lets go.
TEST(CommPort, OpenIsExclusive) {
  testing::PtyLine pty;
  CCommPort first;
  CCommPort second;
  ASSERT_TRUE(OpenDefault(first, pty.Path()));
  EXPECT_FALSE(OpenDefault(second, pty.Path()));
  EXPECT_TRUE(second.LastOpenBusy());
  first.Close();
  EXPECT_TRUE(OpenDefault(second, pty.Path()));
}

// What was learned over one connection is tied to it: every Open that succeeds is another,
// a refused one is none.
TEST(CommPort, EverySuccessfulOpenIsAnotherConnection) {
  testing::PtyLine pty;
  CCommPort port;
  CCommPort holder;
  ASSERT_TRUE(OpenDefault(holder, pty.Path()));
  EXPECT_FALSE(OpenDefault(port, pty.Path()));
  const uint64_t before = port.Connection();
  holder.Close();
  ASSERT_TRUE(OpenDefault(port, pty.Path()));
  const uint64_t first = port.Connection();
  EXPECT_NE(first, before);
  EXPECT_FALSE(OpenDefault(port, pty.Path()));  // already open: still the same connection
  EXPECT_EQ(port.Connection(), first);
  port.Close();
  EXPECT_EQ(port.Connection(), first);
  ASSERT_TRUE(OpenDefault(port, pty.Path()));
  EXPECT_NE(port.Connection(), first);
}

// Compared field by field, since a memcmp would also see padding bytes.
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
  // The baseline is read back rather than taken from cooked, because tcsetattr reports success
  // even if only some of the changes took.
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  // Settings belong to the terminal and not to a descriptor, so slave shows what the port sets
  // through its own open.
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

}  // namespace
}  // namespace ordevan
