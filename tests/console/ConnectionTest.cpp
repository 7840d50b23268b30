/*
 * Exercises connecting, disconnecting and the port scan against pseudo-terminals. SimConsole
 * brings a console together with a simulated unit, while ScriptedPeer plays a device that stays
 * mute or gives one fixed answer, usually built by GetInfoReply. Extra port names handed to
 * SimConsole are tried ahead of the simulated unit's own, so a test chooses what the scan meets
 * first. Results are read from the log text, the connection pane, the unit state and the requests
 * the simulated unit recorded. The last two tests cover the message shown when a port exists but
 * may not be opened.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalogue/DeviceSelectionHandlers.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"
#include "support/AsNobody.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

using testing::SimConsole;

// A terminal whose far side answers every 64 bytes with a fixed reply (possibly nothing): a
// device that is not our unit, or a unit that answers wrongly.
class ScriptedPeer {
 public:
  // The terminal starts in raw mode, so that the line discipline neither echoes nor translates
  // bytes such as 0x0A and 0x0D in the binary frames. The thread starts last, because Run uses
  // master_ at once.
  explicit ScriptedPeer(std::vector<uint8_t> reply) : reply_(std::move(reply)) {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    openpty(&master_, &slave_, name, &raw, nullptr);
    path_ = name;
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the descriptors are closed, since Run polls and reads master_. Its
  // poll waits 5 ms at most, so stop_ is noticed soon.
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
  }
  const std::string& Path() const { return path_; }
  // Everything written to it has been read and answered.
  bool Silent() {
    // A zero timeout makes this a look without waiting. Both conditions count: bytes may still lie
    // unread in the terminal, or Run may have taken them and not yet replied.
    pollfd p{master_, POLLIN, 0};
    return !busy_ && !(poll(&p, 1, 0) > 0 && (p.revents & POLLIN));
  }

 private:
  void Run() {
    size_t got = 0;
    while (!stop_) {
      uint8_t buf[256];
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      // Set before the read takes the bytes off the terminal; between the read and the reply a
      // poll would find nothing waiting although the answer is still to come.
      busy_ = true;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        busy_ = false;
        continue;
      }
      // Bytes are counted across reads, since a frame may arrive in pieces. Reads of 40 and 30
      // bytes give 70: one reply goes out and 6 bytes count towards the next frame.
      got += size_t(n);
      while (got >= 64) {
        got -= 64;
        if (!reply_.empty()) [[maybe_unused]] auto w = write(master_, reply_.data(), reply_.size());
      }
      busy_ = false;
    }
  }
  std::vector<uint8_t> reply_;
  // Holding the slave side open as well keeps the master from reporting a hang-up when the console
  // closes its own descriptor.
  int master_ = -1, slave_ = -1;
  std::string path_;
  // Both flags are shared between the test's thread and Run, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::thread thread_;
};

// Lays out a 64-byte GETINFO reply: identifier in bytes 0 to 8, version 1.22 in bytes 10 and 11,
// the FPGA flag in byte 47 and the part name in bytes 48 to 63. Longer texts are cut to their
// field, and shorter ones leave zeros behind them.
std::vector<uint8_t> GetInfoReply(std::string_view identifier, std::string_view partName) {
  std::vector<uint8_t> r(64, 0);
  std::memcpy(r.data(), identifier.data(), std::min<size_t>(identifier.size(), 9));
  r[10] = 0x01;
  r[11] = 0x22;
  r[47] = 1;
  std::memcpy(r.data() + 48, partName.data(), std::min<size_t>(partName.size(), 16));
  return r;
}

TEST(Connection, ConnectsOnTheThirdNameAfterTwoMissingOnes) {
  SimConsole s({}, {"/dev/ordevan-missing-1", "/dev/ordevan-missing-2"});
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Frame().connectionPane, s.Sim().SlavePath());
  const auto lines = s.LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " * Ordevan is connected *");
  EXPECT_EQ(lines[1], "     Firmware Version : 1.22 ");
  EXPECT_EQ(lines[2], "");
  // One 10 ms pause after each failed open, one inside the successful open.
  EXPECT_EQ(s.Clock().Sleeps(), 3);
  // The two missing names fail at the open, so the one request recorded is the one that found the
  // unit.
  EXPECT_EQ(s.ReceivedKeywords(), std::vector<std::string>{"GETINFO"});
  EXPECT_TRUE(s.Sim().Violations().empty());
}

TEST(Connection, APortThatNeverAnswersIsSkippedAfterItsBudget) {
  ScriptedPeer mute({});
  SimConsole s({}, {mute.Path()});
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Frame().connectionPane, s.Sim().SlavePath());
  // The mute port: one drain poll and the 10 polls of GETINFO, then the scan goes on.
  EXPECT_GE(s.Clock().EmptyWaits(), 11);
}

// One wrong reply and the label that is printed when its checks fail.
struct RefusedCase {
  const char* name;
  std::vector<uint8_t> reply;
};

TEST(Connection, RefusesRepliesThatAreNotTheUnits) {
  auto shortReply = GetInfoReply("ORDEVAN-Q", "S3F94C8");
  // The identifier stays intact, so the length alone, 40 bytes instead of 64, has to cause the
  // refusal.
  shortReply.resize(40);
  const RefusedCase cases[] = {
      {"short", shortReply},
      {"one byte off", GetInfoReply("ORDEVAN-R", "S3F94C8")},
      {"lower case", GetInfoReply("ordevan-q", "S3F94C8")},
  };
  for (const RefusedCase& c : cases) {
    ScriptedPeer peer(c.reply);
    // Only the scripted peer is scanned: the simulated unit's path is not reachable.
    SimConsole s({}, {peer.Path()});
    // The callback refers to peer, which is declared before s and therefore outlives it. The later
    // tests with a peer keep the same order.
    s.SetOtherPeerSilent([&] { return peer.Silent(); });
    s.Sim().HangUp();
    OnUsbConnect(s.Con());
    EXPECT_EQ(s.Unit().connected, 0) << c.name;
    EXPECT_EQ(s.LogLines().front(), "  ** Connection Error!! **  ") << c.name;
    EXPECT_EQ(s.Frame().connectionPane, "Disconnected") << c.name;
    EXPECT_FALSE(s.Con().Port().IsRunning()) << c.name;
  }
}

TEST(Connection, PartNameWithoutAZeroByteShowsSixteenCharacters) {
  // Sixteen letters fill bytes 48 to 63, the very end of the reply. Code that looked for a
  // terminating zero would read past the frame, so the field length has to bound the name.
  ScriptedPeer peer(GetInfoReply("ORDEVAN-Q", std::string("ABCDEFGHIJKLMNOP", 16)));
  SimConsole s({}, {peer.Path()});
  s.SetOtherPeerSilent([&] { return peer.Silent(); });
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Frame().connectionPane, peer.Path());
  EXPECT_EQ(s.Form().settingDevice, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(s.Unit().reported.partName.size(), 16u);
}

TEST(Connection, UnprintablePartNameBytesAreKeptAsReceived) {
  // Contains control bytes, a byte above 0x7F and the escape sequence that clears a terminal
  // screen. The form has to hold the same seven bytes, with none replaced or dropped.
  const std::string name("\x01\x7F\xFF\x1B[2J", 7);
  ScriptedPeer peer(GetInfoReply("ORDEVAN-Q", name));
  SimConsole s({}, {peer.Path()});
  s.SetOtherPeerSilent([&] { return peer.Silent(); });
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Frame().connectionPane, peer.Path());
  EXPECT_EQ(s.Form().settingDevice, name);
}

TEST(Connection, OtherFirmwareVersionTakesTheUpgradePath) {
  // One version below and one above the 0x0122 that connects normally: the comparison is for
  // equality, so a newer unit is sent through the upgrade as well.
  for (uint16_t version : {uint16_t(0x0121), uint16_t(0x0123)}) {
    unitsim::Options o;
    o.state.firmwareVersion = version;
    SimConsole s(o);
    OnUsbConnect(s.Con());
    const auto lines = s.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], " * Ordevan is connected *");
    EXPECT_EQ(lines[1], "  Error : Version ");
    // The upgrade ran and ended with the disconnect; the operator connects again.
    EXPECT_EQ(s.Unit().connected, 0);
    EXPECT_EQ(s.ReceivedKeywords(), (std::vector<std::string>{"GETINFO", "FWUPGRADE"}));
    for (const auto& l : lines) EXPECT_EQ(l.find("Firmware Version"), std::string::npos);
    EXPECT_EQ(s.Frame().connectionPane, "Disconnected");
  }
}

TEST(Connection, NoPortAnswering) {
  SimConsole s({}, {"/dev/ordevan-missing"});
  s.Sim().HangUp();
  OnUsbConnect(s.Con());
  EXPECT_EQ(s.Unit().connected, 0);
  // Compares the raw text, so the line ends count too: the message with its CRLF, then the CRLF of
  // one empty line.
  EXPECT_EQ(s.Form().logText, "  ** Connection Error!! **  \r\n\r\n");
}

TEST(Connection, FormShowsWhatGetInfoReported) {
  unitsim::Options o;
  // Voltages travel in tenths of a volt, so 33 is shown as 3.3 and 125 as 12.5.
  o.state.vdd = 33;
  o.state.vpp = 125;
  // Addresses are padded to eight upper-case hex digits, so 0x1F becomes 0000001F, while the
  // checksum below is shown with four.
  o.state.dataStart = 0x1F;
  o.state.dataEnd = 0xABCDEF12;
  o.state.dataChecksum = 0x0000BEEF;
  // Counts are padded to six digits but not cut to them: 7 becomes 000007, and 1234567 keeps its
  // seventh digit.
  o.state.successCount = 7;
  o.state.failCount = 1234567;
  o.state.optionBits = 0x42;  // Auto Verification and SMART Option
  o.state.keyLock = 1;
  o.state.SetPartName("S3F94C8");
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  const FormTexts& f = s.Form();
  const UnitState& state = s.Unit();
  EXPECT_EQ(f.settingVdd, "3.3");
  EXPECT_EQ(f.settingVpp, "12.5");
  EXPECT_EQ(f.settingStart, "0000001F");
  EXPECT_EQ(f.settingEnd, "ABCDEF12");
  EXPECT_EQ(f.settingChecksum, "BEEF");
  EXPECT_EQ(f.settingDevice, "S3F94C8");
  EXPECT_EQ(f.successCountText, "000007");
  EXPECT_EQ(f.failCountText, "1234567");
  EXPECT_EQ(state.keyLock, 1);
  // Element i is bit i of the option byte: 0x42 is 0x40 + 0x02, so elements 6 and 1 are set.
  const std::array<int, 7> expectOptions{0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(state.options, expectOptions);
  EXPECT_EQ(state.reported.vpp, 125);
  EXPECT_EQ(state.reported.fpgaPresent, 1);
}

TEST(Connection, VoltageTexts) {
  // Whole volts keep their decimal, as in 11.0 and 5.0. The largest case, 125, still fits the
  // signed byte that VoltageText is given, whose limit is 127.
  const std::pair<int, const char*> cases[] = {{125, "12.5"}, {110, "11.0"}, {50, "5.0"},
                                               {33, "3.3"},   {100, "10.0"}, {99, "9.9"}};
  for (auto [tenths, text] : cases) EXPECT_EQ(VoltageText(int8_t(tenths)), text) << tenths;
}

TEST(Connection, DisconnectKeepsTheShownValues) {
  unitsim::Options o;
  o.state.successCount = 12;
  o.state.SetPartName("S3F94C8");
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  // Ends the connection but leaves the device name and the counters from the last GETINFO on the
  // form, so the operator can still read them.
  OnUsbDisconnect(s.Con());
  EXPECT_EQ(s.Unit().connected, 0);
  EXPECT_FALSE(s.Con().Port().IsRunning());
  EXPECT_EQ(s.Frame().connectionPane, "Disconnected");
  EXPECT_EQ(s.LogLines().back(), "");
  EXPECT_NE(s.Form().logText.find(" * Ordevan is disconnected *\r\n\r\n"), std::string::npos);
  EXPECT_EQ(s.Form().settingDevice, "S3F94C8");
  EXPECT_EQ(s.Form().successCountText, "000012");
  // And the unit can be reached again.
  ASSERT_TRUE(s.Connect());
}

TEST(Connection, DisconnectWithoutAConnectionOnlyResetsTheFlags) {
  SimConsole s;
  OnUsbDisconnect(s.Con());
  // With no connection to end, no disconnect line is logged.
  EXPECT_EQ(s.Form().logText, "");
  EXPECT_EQ(s.Frame().connectionPane, "Disconnected");
  EXPECT_EQ(s.Unit().idle, 1);
}

TEST(Connection, ConnectWhileConnectedIsIgnored) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  // The log is kept for comparison: a second USB Connect may add no line, and the single recorded
  // keyword shows that it sent no second GETINFO either.
  const std::string log = s.Form().logText;
  OnUsbConnect(s.Con());
  EXPECT_EQ(s.Form().logText, log);
  EXPECT_TRUE(s.Con().Port().IsRunning());
  EXPECT_EQ(s.ReceivedKeywords().size(), 1u);
}

TEST(Connection, AHangUpWhileConnectedLeavesTheConsoleUsable) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Sim().HangUp();
  // Drops the waits counted while connecting, so that the check below sees those of ReadUnitInfo
  // alone.
  s.Clock().ResetCounts();
  EXPECT_FALSE(ReadUnitInfo(s.Con()).Ok());
  // The drain; the request then finds the line gone, and no reply is waited for.
  EXPECT_EQ(s.Clock().EmptyWaits(), 1);
  OnUsbDisconnect(s.Con());
  EXPECT_EQ(s.Unit().connected, 0);
}

// The port learns of the hang-up on its own; USB Connect then counts it as disconnected and
// scans again instead of doing nothing.
TEST(Connection, ConnectAfterAHangUpScansAgain) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Sim().HangUp();
  // The port notices the hang-up in real time, which the console's fake clock does not measure, so
  // this loop uses the steady clock. Ten seconds is a limit for a failing run; normally the loop
  // ends much sooner.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.Con().Port().HungUp() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop also ends when time runs out, so the flag is checked once more before the test relies
  // on it.
  ASSERT_TRUE(s.Con().Port().HungUp());
  s.Form().logText.clear();
  OnUsbConnect(s.Con());
  // The old connection is logged as ended before the new scan reports its result. That scan fails
  // because the simulated unit is still hung up.
  EXPECT_EQ(s.LogLines(), (std::vector<std::string>{" * Ordevan is disconnected *", "",
                                                     "  ** Connection Error!! **  ", ""}));
  EXPECT_EQ(s.Unit().connected, 0);
  EXPECT_EQ(s.Frame().connectionPane, "Disconnected");
}

TEST(Connection, EveryLogLineAlsoGoesToTheLogFile) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  OnUsbDisconnect(s.Con());
  // Read while the console is still alive, so the lines must have reached the file without waiting
  // for it to be closed at the end. Binary mode keeps the CRLFs for the comparison.
  std::ifstream in(s.LogFilePath(), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), s.Form().logText);
}

}  // namespace
}  // namespace ordevan

namespace ordevan {
namespace {

// Runs the scan as a user who may not open the port: in a child without root's rights when
// the tests run as root.
int ScanDeniedPortAndCheckHint(const std::string& port) {
  // Each failed check returns its own number, because a failed EXPECT in a child process would not
  // be counted by the parent's test run. Zero means that all checks held.
  MemoryUi ui;
  testing::FakeClock clock;
  // Created inside this function, so the directory belongs to the user who runs the scan and the
  // console can write there.
  testing::TempDir dir;
  Console console(ui, clock, ConsoleOptions{{port}, dir.WithSeparator(), {}});
  OnInitialUpdate(console);
  OnUsbConnect(console);
  // The log reads the same as for a missing port; the permission hint goes to a message instead.
  if (console.Form().logText != "  ** Connection Error!! **  \r\n\r\n") return 2;
  const auto messages = ui.Messages();
  if (messages.size() != 1) return 3;
  if (messages[0].text.find(port) == std::string::npos) return 4;
  // The node's group may not write it: no group would help, a udev rule would.
  if (messages[0].text.find("sudo usermod -aG ") != std::string::npos) return 5;
  if (messages[0].text.find("sudo udevadm control --reload") == std::string::npos) return 6;
  return 0;
}

TEST(Connection, APortRefusedForPermissionGetsAHint) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(chmod(name, 0600), 0);
  int result = -1;
  // Root may open the terminal whatever its mode bits say, so the scan has to run as another user,
  // whom mode 0600 shuts out. A normal user owns the terminal and would get in through 0600, hence
  // mode 0 in the other branch.
  if (geteuid() == 0) {
    result = testing::RunAsNobody([&] { return ScanDeniedPortAndCheckHint(name); });
  } else {
    ASSERT_EQ(chmod(name, 0), 0);
    result = ScanDeniedPortAndCheckHint(name);
  }
  close(master);
  close(slave);
  EXPECT_EQ(result, 0);
}

TEST(Connection, AMissingPortGetsNoHint) {
  SimConsole s({}, {"/dev/ordevan-missing"});
  s.Sim().HangUp();
  OnUsbConnect(s.Con());
  // A name that does not exist is no question of rights, so the failed scan is logged without a
  // message.
  EXPECT_TRUE(s.Ui().Messages().empty());
}

}  // namespace
}  // namespace ordevan
