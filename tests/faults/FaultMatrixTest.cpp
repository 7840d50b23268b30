// Every command the handlers send, against a unit that misanswers it in every way it can: no
// answer, half an answer, noise in front of it, a wrong status byte, a wrong block sum, a line
// that goes dead. Each cell runs the real handler end to end and checks that it ends within its
// poll budget with its own failure message, claims no success, leaves no file half-written,
// and that the console works again afterwards.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/ReadBuffer.h"
#include "imagefiles/ReadBufferHex.h"
#include "session/Connection.h"
#include "link/Packet.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"
#include "support/CatalogueFinder.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

// The operator's texts as the unit's documentation gives them, pinned here on their own.
constexpr const char* kPasswordErrorMessage = "Error : Password!   ";
constexpr const char* kPasswordChangedMessage = "Success : Password Changed!   ";
constexpr const char* kCounterClearedMessage = "Success : Counter Cleared!   ";
constexpr const char* kClearCountNoReplyMessage = "Error : No Reply!   ";
constexpr const char* kFailText = "Fail";
constexpr const char* kSuccessText = "Success";

namespace fs = std::filesystem;
using testing::SimConsole;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Read Buffer into the program directory with the unit's password given to its check.
HandlerStatus ReadBufferWithPassword(SimConsole& s) {
  const auto check = [&s] {
    std::string password = "SIMTEST";
    return CheckPassword(s.Con(), password);
  };
  return ReadBuffer(s.Con(), check, ReadBufferPath(s.Con().Frame().programDirectory)).status;
}

enum class Fault {
  kSilent,        // the packet is taken, nothing comes back
  kPartial,       // only the first bytes of the reply
  kGarbage,       // noise in front of the reply
  kStatus,        // the status byte (or first byte) replaced
  kSumFirst,      // transfers: block 1 answered with a wrong sum
  kSumMiddle,     // ... a middle block
  kSumLast,       // ... the last block
  kHangUp,        // the line dies as the packet arrives
  kHangUpMidway,  // the line dies in the middle: a middle block, between PROGRAM's stages,
                  // before the FPGA's final byte, at the second Read Buffer page
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kSilent: return "Silent";
    case Fault::kPartial: return "Partial";
    case Fault::kGarbage: return "Garbage";
    case Fault::kStatus: return "WrongStatus";
    case Fault::kSumFirst: return "SumAtFirstBlock";
    case Fault::kSumMiddle: return "SumAtMiddleBlock";
    case Fault::kSumLast: return "SumAtLastBlock";
    case Fault::kHangUp: return "HangUp";
    case Fault::kHangUpMidway: return "HangUpMidway";
  }
  return "?";
}

bool LineDies(Fault f) { return f == Fault::kHangUp || f == Fault::kHangUpMidway; }

// What most exchanges make of each fault: silence is no reply, a cut reply short, noise or a
// wrong first byte not the reply, a wrong block sum its own status, a dead line hung up.
HandlerStatus WireStatusOf(Fault f) {
  switch (f) {
    case Fault::kSilent: return HandlerStatus::kNoReply;
    case Fault::kPartial: return HandlerStatus::kShortReply;
    case Fault::kGarbage:
    case Fault::kStatus: return HandlerStatus::kBadReply;
    case Fault::kSumFirst:
    case Fault::kSumMiddle:
    case Fault::kSumLast: return HandlerStatus::kWrongBlockSum;
    case Fault::kHangUp:
    case Fault::kHangUpMidway: return HandlerStatus::kHungUp;
  }
  return HandlerStatus::kOk;
}

// A reply whose first byte is a yes or no: noise or another byte there is a refusal.
HandlerStatus StatusReplyOf(Fault f) {
  if (f == Fault::kGarbage || f == Fault::kStatus) return HandlerStatus::kRefused;
  return WireStatusOf(f);
}

std::function<HandlerStatus(Fault)> Always(HandlerStatus status) {
  return [status](Fault) { return status; };
}

// Where an operation starts from.
enum class Start { kDisconnected, kConnected, kDeviceAndImage };

// Three noise bytes, none of them a status the console would take.
const Bytes kNoise = {0xA5, 0x00, 0x3C};
// Transfers of five blocks: 1, 3 and 5 are the first, a middle and the last one.
constexpr std::size_t kImageSize = 4 * cmd::kBlockSize + 100;
constexpr int kImageBlocks = 5;
// Download: 4 KiB from 0 in eight blocks.
constexpr int kDownloadBlocks = 8;
// Read Buffer: the unit reports three pages of buffer.
constexpr uint32_t kReadBufferEnd = 0x2FF;
const std::string kReadBufferBefore = "what the last Read Buffer left\r\n";

Bytes TestImage() {
  Bytes image(kImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5 + i / 509);
  return image;
}

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

unitsim::Options UnitOptions() {
  unitsim::Options o;
  o.state.dataStart = 0;
  o.state.dataEnd = kReadBufferEnd;
  for (int i = 0; i < unitsim::kSockets; ++i) o.state.sockets[i].count = uint32_t(11 * (i + 1));
  o.state.successCount = 40;
  o.state.failCount = 2;
  return o;
}

// A console against the unit under test; for the cells where the line dies, a second unit is
// scanned first, mute until the console has to reconnect to something.
class Rig {
 public:
  explicit Rig(bool withSpare) {
    std::vector<std::string> before;
    if (withSpare) {
      unitsim::Options spareOptions = UnitOptions();
      spareOptions.faults.replies["GETINFO"].silent = true;
      spare_ = std::make_unique<unitsim::UnitSim>(spareOptions);
      if (!spare_->Start()) throw std::runtime_error("spare unit did not start");
      before.push_back(spare_->SlavePath());
    }
    s_ = std::make_unique<SimConsole>(UnitOptions(), before);
    if (spare_) s_->SetOtherPeerSilent([u = spare_.get()] { return u->Quiescent(); });
  }
  ~Rig() {
    s_.reset();
    spare_.reset();
  }
  SimConsole& S() { return *s_; }
  unitsim::UnitSim* Spare() { return spare_.get(); }
  // The unit the console talks to: the spare once the first one's line has died.
  unitsim::UnitSim& Live() { return onSpare_ ? *spare_ : s_->Sim(); }
  void MoveToSpare() { onSpare_ = true; }
  fs::path File(std::string_view name) const { return s_->Dir().Path() / name; }

  // What the test's own dump script saw.
  Bytes dumpReply;

 private:
  std::unique_ptr<unitsim::UnitSim> spare_;
  std::unique_ptr<SimConsole> s_;
  bool onSpare_ = false;
};

// Hangs the unit up, from another thread, once the console has received `bytes` more bytes:
// for a line that dies while the unit is busy with something it does not wait for the console
// to finish. Counting what the console has, not what the unit sent, keeps a byte still on the
// line from dying with it.
class HangUpAfterReceived {
 public:
  HangUpAfterReceived(unitsim::UnitSim& unit, const testing::LineCounter& line, uint64_t bytes)
      : thread_([&unit, &line, target = line.BytesQueued() + bytes, this] {
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!stop_ && line.BytesQueued() < target &&
                 std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          if (line.BytesQueued() >= target) unit.HangUp();
        }) {}
  ~HangUpAfterReceived() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::function<Lines(Fault)> Constant(Lines lines) {
  return [lines](Fault) { return lines; };
}

struct Operation {
  std::string name;
  std::string keyword;  // the command whose reply is spoilt
  Start start;
  std::vector<Fault> faults;
  // Cells in which the spoilt bytes are ones the console does not judge, by design of the
  // exchange: a raw page or field with no frame, a first reply that carries nothing, a reply
  // in which any byte means done. The operation then completes as an unspoilt one would.
  std::set<Fault> completes;
  // The handler, with the dialog answers it needs queued first; the status of its outcome.
  std::function<HandlerStatus(Rig&)> run;
  // The status each fault ends in (kOk for the cells that complete).
  std::function<HandlerStatus(Fault)> status = WireStatusOf;
  // The operator log of the failed operation, line by line.
  std::function<Lines(Fault)> failureLog;
  std::function<Lines(Fault)> failureBoxes = Constant({});
  // "{hexfile}" stands for the path of the Read Buffer file.
  Lines successLog;
  Lines successBoxes;
  // The budget. The spoilt wait runs out after its polls when its reply never completes; the
  // waits the handler makes after it may run out too (`after`); each drain of an empty queue
  // costs one poll more (at most `drains`).
  int polls = 0;
  int partialPolls = 0;  // when a cut reply spoils a later wait than the first
  int midwayPolls = 0;   // the wait a line dying midway spoils
  std::function<int(Fault)> after = [](Fault) { return 0; };
  int drains = 0;
  std::size_t partialBytes = 0;
  std::optional<uint8_t> wrongStatus;
  Bytes garbage = kNoise;
  int blocks = 0;  // transfers
  // Files the operation writes whole before it talks to the unit.
  std::map<std::string, std::function<Bytes()>> writesWhole;
  // What a failed run must leave, and what an unspoilt one shows.
  std::function<void(Rig&, Fault)> checkFailure;
  std::function<void(Rig&)> checkSuccess;
};

const Lines kConnectedLog = {" * Ordevan is connected *", "     Firmware Version : 1.22 ", ""};
const Lines kReadBufferLog = {"Read Buffer Memory..", "Completed!!", "{hexfile}", ""};
const std::string kAsterisks = "***********************************";
const Lines kUpgradeHead = {kAsterisks, "Ordevan FirmWare Upgrade", "Download Upgrade Data"};

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}


void ExpectPanel(Rig& r, const SocketTexts& texts) { EXPECT_EQ(r.S().Form().socketTexts, texts); }

SocketTexts SocketIds() {
  SocketTexts t;
  for (int i = 0; i < 8; ++i) t[i] = "SOCKET" + std::to_string(i + 1);
  return t;
}

SocketTexts SocketCounts() {
  SocketTexts t;
  for (int i = 0; i < 8; ++i) t[i] = std::to_string(11 * (i + 1));
  return t;
}

// The socket commands answered by RESULT: one shape of failure for all five.
template <typename Handler>
Operation SocketCommand(std::string name, const CommandSpec& command, std::string header,
                        Handler handler, Lines success) {
  Operation op;
  op.name = std::move(name);
  op.keyword = std::string(command.keyword);
  op.start = Start::kConnected;
  op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
  op.run = [handler](Rig& r) { return handler(r.S().Con()).status; };
  op.failureLog = Constant({header, "   Fail!!", ""});
  op.successLog = Join({header}, success);
  op.polls = command.polls;
  op.drains = 1;
  op.partialBytes = 4;
  op.wrongStatus = 'X';
  op.checkFailure = [](Rig& r, Fault) { ExpectPanel(r, AllSockets(kFailText)); };
  return op;
}

// Each operation lists the faults its reply can have: a reply of one byte has no partial form
// (half of it is none of it), and a raw page or field has no status byte to spoil.
std::vector<Operation> Operations() {
  std::vector<Operation> ops;
  const Bytes image = TestImage();

  {
    Operation op;
    op.name = "Connect";
    op.keyword = "GETINFO";
    op.start = Start::kDisconnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) { return OnUsbConnect(r.S().Con()).status; };
    op.status = Always(HandlerStatus::kNoUnit);
    op.failureLog = Constant({"  ** Connection Error!! **  ", ""});
    op.successLog = kConnectedLog;
    op.polls = cmd::kGetInfo.polls;
    op.drains = 1;
    op.partialBytes = 40;
    op.wrongStatus = 'X';  // the identifier's first letter
    op.checkFailure = [](Rig& r, Fault) {
      EXPECT_EQ(r.S().Unit().connected, 0);
      EXPECT_FALSE(r.S().Con().Port().IsRunning());
      EXPECT_EQ(r.S().Frame().connectionPane, "Disconnected");
    };
    ops.push_back(op);
  }
  {
    // GETINFO after a change of settings: its failure is not reported, and the form keeps
    // what it showed.
    Operation op;
    op.name = "GetInfoAfterOptionChange";
    op.keyword = "GETINFO";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) {
      r.S().Form().settingDevice = "as shown before";
      return OnToggleProgramOption(r.S().Con(), option_bit::kAutoVerification).status;
    };
    // The settings went through; only the GETINFO after them was spoilt, silently.
    op.status = Always(HandlerStatus::kOk);
    op.failureLog = Constant({});
    op.successLog = {};
    op.polls = cmd::kGetInfo.polls;
    op.drains = 2;
    op.partialBytes = 63;
    op.wrongStatus = 'X';
    op.checkFailure = [](Rig& r, Fault) {
      EXPECT_EQ(r.S().Form().settingDevice, "as shown before");
      EXPECT_EQ(r.S().Unit().reported.optionBits, 0);  // the unit holds 0x02 now; the form does not know
      EXPECT_EQ(r.S().Unit().options[option_bit::kAutoVerification], 1);
      EXPECT_EQ(r.S().Unit().connected, 1);
    };
    op.checkSuccess = [](Rig& r) {
      EXPECT_EQ(r.S().Unit().reported.optionBits, r.S().Unit().options[option_bit::kAutoVerification]
                                                  ? 0x02
                                                  : 0x00);
      EXPECT_EQ(r.S().Form().settingDevice, r.S().Unit().reported.partName);
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "DownloadSetInfo";
    op.keyword = "SETINFO";
    op.start = Start::kDeviceAndImage;
    // One reply byte: a partial reply is no reply. Any byte but 0 means done, so the only
    // noise the console can tell from an answer is a zero.
    op.faults = {Fault::kSilent, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) { return OnDownload(r.S().Con()).status; };
    op.status = StatusReplyOf;
    op.failureLog =
        Constant({"Download..", "File Checksum..", "Buffer Checksum...", "Fail!!", ""});
    op.successLog = {"Download..", "Buffer Checksum...", "Success!!", ""};
    op.polls = cmd::kSetInfo.polls;
    op.drains = 2;
    op.wrongStatus = 0;
    op.garbage = {0x00};
    op.checkFailure = [](Rig& r, Fault) {
      // No GETINFO after a failed SETINFO.
      EXPECT_EQ(r.S().ReceivedKeywords().back(), "SETINFO");
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "Download";
    op.keyword = "DOWNLOAD";
    op.start = Start::kDeviceAndImage;
    op.faults = {Fault::kSilent,   Fault::kGarbage, Fault::kStatus,
                 Fault::kSumFirst, Fault::kSumMiddle, Fault::kSumLast,
                 Fault::kHangUp,   Fault::kHangUpMidway};
    op.run = [](Rig& r) { return OnDownload(r.S().Con()).status; };
    op.status = StatusReplyOf;
    op.failureLog = Constant({"Download..", "File Checksum..", "Fail!!", ""});
    op.successLog = {"Download..", "Buffer Checksum...", "Success!!", ""};
    op.polls = cmd::kDownload.polls;
    op.midwayPolls = cmd::kBlockAckPolls;
    op.drains = 1;
    op.wrongStatus = 'N';
    op.blocks = kDownloadBlocks;
    op.checkFailure = [](Rig& r, Fault) {
      const auto k = r.S().ReceivedKeywords();
      EXPECT_TRUE(std::find(k.begin(), k.end(), "SETINFO") == k.end());
    };
    ops.push_back(op);
  }
  {
    // GETCOUNT after a Program run that worked: a failed count is silent, and the form keeps
    // the counts it had.
    Operation op;
    op.name = "ProgramCounters";
    op.keyword = "GETCOUNT";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) { return OnProgram(r.S().Con()).status; };
    // The parts are programmed; only the counters after them were spoilt, silently.
    op.status = Always(HandlerStatus::kOk);
    op.failureLog = Constant({" [  PROGRAM  ] ", "   - Writing..", "   complete!!", ""});
    op.successLog = op.failureLog(Fault::kSilent);
    op.polls = cmd::kGetCount.polls;
    op.drains = 2;
    op.partialBytes = 5;
    op.wrongStatus = 'N';
    op.checkFailure = [](Rig& r, Fault) {
      EXPECT_EQ(r.S().Form().successCountText, "000040");
      EXPECT_EQ(r.S().Form().failCountText, "000002");
      EXPECT_EQ(r.S().Unit().successCounter, 40u);
    };
    op.checkSuccess = [](Rig& r) {
      const auto st = r.Live().State();
      EXPECT_EQ(r.S().Unit().successCounter, st.successCount);
      EXPECT_EQ(r.S().Form().failCountText, FormatText("%06u", st.failCount));
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "Program";
    op.keyword = "PROGRAM";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage,
                 Fault::kStatus, Fault::kHangUp,  Fault::kHangUpMidway};
    op.run = [](Rig& r) { return OnProgram(r.S().Con()).status; };
    // Before the unit's 'Z' nothing but the 'Z' is a yes; after it, a stage cut short.
    op.status = [](Fault f) {
      if (f == Fault::kSilent) return HandlerStatus::kRefused;
      return StatusReplyOf(f);
    };
    op.failureLog = [](Fault f) -> Lines {
      // Cut inside RESULT: the write stage came, its result never did.
      if (f == Fault::kPartial) return {" [  PROGRAM  ] ", "   - Writing..", "   Fail!!", "", ""};
      if (f == Fault::kHangUpMidway) return {" [  PROGRAM  ] ", "   Fail!!", "", ""};
      return {" [  PROGRAM  ] ", "Fail!!", "", ""};
    };
    op.successLog = {" [  PROGRAM  ] ", "   - Writing..", "   complete!!", ""};
    op.polls = cmd::kProgram.polls;
    op.partialPolls = 1000;  // a stage message
    op.midwayPolls = 1000;
    // The counters are asked for afterwards whatever happened; on a dead line the request
    // cannot be written, so nothing is waited for.
    op.drains = 2;
    op.partialBytes = 1 + 10 + 3;
    op.wrongStatus = 'N';
    op.checkFailure = [](Rig& r, Fault) { ExpectPanel(r, AllSockets(kFailText)); };
    op.checkSuccess = [](Rig& r) { ExpectPanel(r, AllSockets(kSuccessText)); };
    ops.push_back(op);
  }
  ops.push_back(SocketCommand("Verify", cmd::kVerify, " [  Verify  ] ", OnVerify,
                              {"   complete!!", ""}));
  ops.push_back(SocketCommand("Erase", cmd::kErase, " [  Chip Erase  ] ", OnErase,
                              {"   complete!!", ""}));
  ops.push_back(SocketCommand("BlankCheck", cmd::kBlankCheck, " [  Blank Check  ] ",
                              OnBlankCheck, {"   complete!!", ""}));
  ops.push_back(SocketCommand("DeviceChecksum", cmd::kChecksum, " [ Device Checksum ] ",
                              OnDeviceChecksum, {"  : FD00", ""}));
  ops.push_back(SocketCommand("BufferChecksum", cmd::kBufChecksum, " [ Buffer Checksum ] ",
                              OnBufferChecksum, {"  : FD00", ""}));
  {
    // A raw field per socket: nothing tells noise from a field, and no status byte exists.
    Operation op;
    op.name = "SocketIds";
    op.keyword = "SOCKET ID";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kHangUp};
    op.completes = {Fault::kGarbage};
    // The readings the Start Address key reaches (the key itself is tested on its own).
    op.run = [](Rig& r) { return ReadSocketIds(r.S().Con()).status; };
    op.failureLog = Constant({});
    op.polls = cmd::kSocketId.polls;
    op.partialBytes = 20;
    op.checkFailure = [](Rig& r, Fault f) {
      SocketTexts t = AllSockets("");
      // The bytes that came, and nothing from before in the places they did not reach.
      if (f == Fault::kPartial) t = {"SOCKET1", "SOCKET2", "SOCK", "", "", "", "", ""};
      ExpectPanel(r, t);
    };
    op.checkSuccess = [](Rig& r) { ExpectPanel(r, SocketIds()); };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "SocketCounts";
    op.keyword = "SOCKET CNT";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kHangUp};
    op.completes = {Fault::kGarbage};
    op.run = [](Rig& r) { return ReadSocketCounts(r.S().Con()).status; };
    op.failureLog = Constant({});
    op.polls = cmd::kSocketCnt.polls;
    // Socket 2's count cut after two of its four bytes.
    op.partialBytes = 10;
    op.checkFailure = [](Rig& r, Fault f) {
      SocketTexts t = AllSockets("0");
      if (f == Fault::kPartial) t[0] = "11";
      ExpectPanel(r, t);
    };
    op.checkSuccess = [](Rig& r) { ExpectPanel(r, SocketCounts()); };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "FirmwareUpgrade";
    op.keyword = "FWUPGRADE";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent,   Fault::kGarbage, Fault::kStatus,
                 Fault::kSumFirst, Fault::kSumMiddle, Fault::kSumLast,
                 Fault::kHangUp,   Fault::kHangUpMidway};
    op.run = [image](Rig& r) { return UpgradeFirmwareImage(r.S().Con(), image).status; };
    op.status = StatusReplyOf;
    op.failureLog = [](Fault f) {
      const bool request = f == Fault::kSilent || f == Fault::kGarbage || f == Fault::kStatus ||
                           f == Fault::kHangUp;
      return Join(kUpgradeHead, {request ? "Upgrade Fail!! [E200]" : "Upgrade Fail!! [E201]",
                                 kAsterisks});
    };
    op.successLog = Join(kUpgradeHead, {"Download Success!!", "Start Ordevan Upgrade.. ",
                                        "Success!!", kAsterisks, kAsterisks,
                                        " [1] Disconnect USB CABLE", " [2] Ordevan Power OFF",
                                        " [3] Ordevan Power ON", " [4] Connect USB CABLE",
                                        kAsterisks, "", " * Ordevan is disconnected *", ""});
    op.polls = cmd::kFwUpgrade.polls;
    op.midwayPolls = cmd::kBlockAckPolls;
    op.wrongStatus = 'N';
    op.blocks = kImageBlocks;
    op.writesWhole[std::string(kUpgradeFileName)] = [image] { return image; };
    op.checkFailure = [](Rig& r, Fault) { EXPECT_EQ(r.S().Unit().connected, 1); };
    op.checkSuccess = [image](Rig& r) {
      EXPECT_EQ(r.Live().FirmwareImage(), image);
      EXPECT_EQ(r.S().Unit().connected, 0);
    };
    ops.push_back(op);
  }
  {
    // FPGA failures end silently; the first reply carries nothing the console judges.
    Operation op;
    op.name = "FpgaCode";
    op.keyword = "FPGACODE";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent,  Fault::kGarbage, Fault::kStatus,  Fault::kSumFirst,
                 Fault::kSumMiddle, Fault::kSumLast, Fault::kHangUp, Fault::kHangUpMidway};
    op.completes = {Fault::kGarbage, Fault::kStatus};
    op.run = [image](Rig& r) {
      r.S().Unit().reported.fpgaPresent = 0x5A;  // no exchange produces it
      return DownloadFpgaImage(r.S().Con(), image).status;
    };
    // The first reply is not judged: silence shows at the first block, a dead line when that
    // block cannot be written.
    op.status = [](Fault f) {
      if (f == Fault::kHangUp) return HandlerStatus::kWriteFailed;
      return WireStatusOf(f);
    };
    op.failureLog = [](Fault f) -> Lines {
      // Before the final byte: every block went through, the final byte never came.
      if (f == Fault::kHangUpMidway) return {" *  Download FPGA Code  * ", " *  Upgrade FPGA Code  * "};
      return {" *  Download FPGA Code  * "};
    };
    op.successLog = {" *  Download FPGA Code  * ", " *  Upgrade FPGA Code  * "};
    op.polls = cmd::kFpgaCode.polls;
    // Without a transfer the first block is never answered either: the blocks go out
    // whatever the first reply was (on a dead line the block cannot be written at all).
    op.after = [](Fault f) { return f == Fault::kSilent ? cmd::kBlockAckPolls : 0; };
    op.midwayPolls = cmd::kBlockAckPolls;
    op.wrongStatus = 'N';
    op.blocks = kImageBlocks;
    op.writesWhole[std::string(kFpgaFileName)] = [image] { return image; };
    op.checkFailure = [](Rig& r, Fault f) {
      EXPECT_EQ(r.S().Unit().reported.fpgaPresent, f == Fault::kHangUpMidway ? 0 : 0x5A);
    };
    op.checkSuccess = [image](Rig& r) {
      EXPECT_EQ(r.S().Unit().reported.fpgaPresent, 1);
      EXPECT_EQ(r.Live().FpgaImage(), image);
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "PasswordChange";
    op.keyword = "SET_PW";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    // The same password again, so that a unit that took it in a spoilt cell takes it again.
    op.run = [](Rig& r) {
      std::string current = "simtest", next = "simtest";
      return ChangePassword(r.S().Con(), current, next).status;
    };
    op.status = StatusReplyOf;
    op.failureLog = Constant({});
    op.failureBoxes = Constant({kPasswordErrorMessage});
    op.successBoxes = {kPasswordChangedMessage};
    op.polls = cmd::kSetPw.polls;
    op.wrongStatus = 'N';
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "ReadBufferPassword";
    op.keyword = "CHECK_PW";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) { return ReadBufferWithPassword(r.S()); };
    op.status = StatusReplyOf;
    op.failureLog = Constant({});
    op.failureBoxes = Constant({kPasswordErrorMessage});
    op.successLog = kReadBufferLog;
    op.polls = cmd::kCheckPw.polls;
    op.wrongStatus = 'N';
    op.checkFailure = [](Rig& r, Fault) {
      const auto k = r.S().ReceivedKeywords();
      EXPECT_TRUE(std::find(k.begin(), k.end(), "READBUFFER") == k.end());
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "ReadBuffer";
    op.keyword = "READBUFFER";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kHangUp,
                 Fault::kHangUpMidway};
    op.completes = {Fault::kGarbage};
    op.run = [](Rig& r) { return ReadBufferWithPassword(r.S()); };
    op.failureLog = Constant({"Read Buffer Memory..", "Fail!!", ""});
    op.successLog = kReadBufferLog;
    op.polls = cmd::kReadBuffer.polls;
    op.midwayPolls = cmd::kReadBuffer.polls;
    op.drains = 1;
    op.partialBytes = 100;
    ops.push_back(op);
  }
  {
    // Any reply byte but the wrong-password one means done: noise in front is taken for done,
    // and the unit did clear.
    Operation op;
    op.name = "ClearCount";
    op.keyword = "CLEARCOUNT";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.completes = {Fault::kGarbage};
    op.run = [](Rig& r) {
      std::string password = "SIMTEST";
      return ClearCount(r.S().Con(), password).status;
    };
    op.status = StatusReplyOf;
    op.failureLog = Constant({});
    op.failureBoxes = [](Fault f) -> Lines {
      if (f == Fault::kStatus) return {kPasswordErrorMessage};
      return {kClearCountNoReplyMessage};
    };
    op.polls = cmd::kClearCount.polls;
    op.wrongStatus = kClearCountWrongPassword;
    op.successBoxes = {kCounterClearedMessage};
    op.checkFailure = [](Rig& r, Fault) {
      EXPECT_EQ(r.S().Form().successCountText, "000040");
      EXPECT_EQ(r.S().Unit().failCounter, 2u);
    };
    op.checkSuccess = [](Rig& r) {
      EXPECT_EQ(r.S().Form().successCountText, "000000");
      EXPECT_EQ(r.S().Form().failCountText, "000000");
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "KeyLock";
    op.keyword = "KEYLOCK";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kStatus, Fault::kHangUp};
    op.run = [](Rig& r) {
      uint8_t lockState = uint8_t(r.S().Unit().keyLock);
      std::string password = "SIMTEST";
      return SwitchKeyLock(r.S().Con(), lockState, password).status;
    };
    // A 'Z' without the state behind it is no yes either.
    op.status = [](Fault f) {
      if (f == Fault::kPartial) return HandlerStatus::kRefused;
      return StatusReplyOf(f);
    };
    op.failureLog = Constant({});
    op.failureBoxes = Constant({kPasswordErrorMessage});
    op.polls = cmd::kKeyLock.polls;
    op.partialBytes = 1;  // the 'Z' without the state
    op.wrongStatus = 'N';
    op.checkFailure = [](Rig& r, Fault) { EXPECT_EQ(r.S().Unit().keyLock, 0); };
    op.checkSuccess = [](Rig& r) {
      EXPECT_EQ(r.S().Unit().keyLock, r.Live().State().keyLock);
    };
    ops.push_back(op);
  }
  for (const bool device : {false, true}) {
    // A page with no frame: noise shifts it unseen. No reply leaves zeros, never an older page.
    Operation op;
    op.name = device ? "DumpDevice" : "DumpBuffer";
    op.keyword = device ? "DUMPDEVICE" : "DUMPBUFFER";
    op.start = Start::kConnected;
    op.faults = {Fault::kSilent, Fault::kPartial, Fault::kGarbage, Fault::kHangUp};
    op.completes = {Fault::kGarbage};
    op.run = [device](Rig& r) {
      if (const HandlerStatus refused = DumpRefusal(r.S().Con()); refused != HandlerStatus::kOk) {
        return refused;
      }
      DumpDataModel model(r.S().Con());
      model.Open();
      if (device) model.ChooseSource(DumpSource::kDevice, "000000");
      r.dumpReply.assign(model.Reply().begin(), model.Reply().end());
      return model.LastRead().status;
    };
    op.failureLog = Constant({});
    op.polls = device ? cmd::kDumpDevice.polls : cmd::kDumpBuffer.polls;
    op.drains = device ? 2 : 1;
    op.partialBytes = 100;
    op.checkFailure = [](Rig& r, Fault f) {
      Bytes expected(dump::kPageSize, 0x00);
      if (f == Fault::kPartial) std::fill_n(expected.begin(), 100, 0xFF);
      EXPECT_EQ(r.dumpReply, expected);
    };
    op.checkSuccess = [](Rig& r) { EXPECT_EQ(r.dumpReply, Bytes(dump::kPageSize, 0xFF)); };
    ops.push_back(op);
  }
  return ops;
}

struct Cell {
  Operation op;
  Fault fault;
  std::string Name() const { return op.name + "_" + FaultName(fault); }
};

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const Operation& op : Operations()) {
    for (Fault f : op.faults) cells.push_back({op, f});
  }
  return cells;
}

// How the unit is told to misanswer.
void Spoil(Rig& r, const Cell& c, std::optional<HangUpAfterReceived>& hangUp) {
  unitsim::UnitSim& unit = r.S().Sim();
  const Operation& op = c.op;
  unitsim::Faults faults;
  unitsim::ReplyFault& reply = faults.replies[op.keyword];
  switch (c.fault) {
    case Fault::kSilent: reply.silent = true; break;
    case Fault::kPartial: reply.partial = op.partialBytes; break;
    case Fault::kGarbage: reply.garbage = op.garbage; break;
    case Fault::kStatus: reply.status = op.wrongStatus; break;
    case Fault::kHangUp: reply.hangUp = true; break;
    case Fault::kSumFirst:
    case Fault::kSumMiddle:
    case Fault::kSumLast:
      faults.wrongSumKeyword = op.keyword;
      faults.wrongSumAtBlock = c.fault == Fault::kSumFirst    ? 1
                               : c.fault == Fault::kSumMiddle ? (op.blocks + 1) / 2
                                                              : op.blocks;
      break;
    case Fault::kHangUpMidway:
      if (op.blocks > 0 && op.keyword != "FPGACODE") {
        faults.hangUpKeyword = op.keyword;
        faults.hangUpAtBlock = (op.blocks + 1) / 2;
      } else if (op.keyword == "PROGRAM") {
        // 'Z' goes out, then the unit dwells before its first stage and the line dies.
        unitsim::Behaviour b = unit.GetBehaviour();
        b.stageGapMs = 600000;
        unit.SetBehaviour(b);
        hangUp.emplace(unit, r.S().Line(), 1);
      } else if (op.keyword == "FPGACODE") {
        // Every block's sum goes out, then the line dies before the final byte.
        unitsim::Behaviour b = unit.GetBehaviour();
        b.fpgaFinalDelayMs = 600000;
        unit.SetBehaviour(b);
        hangUp.emplace(unit, r.S().Line(), uint64_t(1 + op.blocks));
      } else if (op.keyword == "READBUFFER") {
        // The first page comes; the line dies as the second is asked for.
        r.S().Ui().SetPumpHook([&unit, pumps = 0]() mutable {
          if (++pumps != 2) return;
          unit.MutateFaults([](unitsim::Faults& f) { f.replies["READBUFFER"].hangUp = true; });
        });
      }
      break;
  }
  unit.SetFaults(faults);
}

void Prepare(Rig& r, const Operation& op) {
  SimConsole& s = r.S();
  if (op.start != Start::kDisconnected) {
    ASSERT_TRUE(s.Connect());
    if (r.Spare()) {
      ASSERT_EQ(s.Frame().connectionPane, s.Sim().SlavePath());
    }
  }
  if (op.start == Start::kDeviceAndImage) {
    SelectDevice(s.Con(), testing::ChoiceNamed("S3F94C8"));
    ASSERT_EQ(s.Frame().deviceSelection, 0);
    Bytes image(4096);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
    const fs::path path = r.File("corvexa.bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    s.Unit().image.imageFilePath = path.string();
    s.Form().dataInfo.startAddress = "0";
    s.Form().dataInfo.endAddress = "FFF";
  }
  std::ofstream(r.File(kReadBufferFileName), std::ios::binary) << kReadBufferBefore;
  s.Sim().ClearRecord();
  s.Form().logText.clear();
  s.Clock().ResetCounts();
}

std::map<std::string, Bytes> DirectoryFiles(Rig& r) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(r.S().Dir().Path())) {
    const std::string name = e.path().filename().string();
    if (name != "console.log") files[name] = FileBytes(e.path());
  }
  return files;
}

// The unit has taken in all the console wrote, and answered all it will.
void SettleUnit(Rig& r) {
  if (!r.S().Sim().HungUp()) testing::SettleUnit(r.S());
}

// The message boxes shown since the first `from`.
std::vector<std::string> BoxTextsFrom(SimConsole& s, std::size_t from) {
  std::vector<std::string> out;
  const auto messages = s.Ui().Messages();
  for (std::size_t i = from; i < messages.size(); ++i) out.push_back(messages[i].text);
  return out;
}

// Bytes the console sends where the unit no longer expects any, by design: the stop block
// after a wrong sum for the last block (the unit has already left the transfer), and the FPGA
// blocks, which go out whatever the first reply was.
bool UnitMayObject(const Cell& c) {
  return c.fault == Fault::kSumLast || (c.op.keyword == "FPGACODE" && c.fault == Fault::kSilent);
}

// A reply that begins like 'Z' behind noise: the console refuses it, but the unit went into
// its transfer and takes the next packets for block bytes until its frame time-out.
bool LeavesUnitInTransfer(const Cell& c) {
  return c.fault == Fault::kGarbage && (c.op.keyword == "DOWNLOAD" || c.op.keyword == "FWUPGRADE");
}

Lines SuccessLog(Rig& r, const Operation& op) {
  Lines lines = op.successLog;
  for (std::string& line : lines) {
    if (line == "{hexfile}") line = r.File(kReadBufferFileName).string();
  }
  return lines;
}

void PrintTo(const Cell& c, std::ostream* os) { *os << c.Name(); }

class FaultMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, EndsInItsBudgetWithItsOwnMessageAndRecovers) {
  const Cell& c = GetParam();
  const Operation& op = c.op;
  const bool dies = LineDies(c.fault);
  const bool completes = op.completes.count(c.fault) > 0;
  const std::size_t descriptorsBefore = OpenDescriptors();
  {
    Rig r(dies);
    SimConsole& s = r.S();
    Prepare(r, op);
    if (::testing::Test::HasFatalFailure()) return;
    const auto filesBefore = DirectoryFiles(r);
    const std::size_t boxesBefore = s.Ui().Messages().size();

    HandlerStatus status = HandlerStatus::kOk;
    {
      std::optional<HangUpAfterReceived> hangUp;
      Spoil(r, c, hangUp);
      status = op.run(r);
    }
    s.Ui().SetPumpHook({});

    // Its budget: the spoilt wait runs out at most once, the waits after it only on a dead line.
    const bool runsOut = c.fault == Fault::kSilent || c.fault == Fault::kPartial ||
                         c.fault == Fault::kHangUp || c.fault == Fault::kHangUpMidway;
    int spoiltPolls = op.polls;
    if (c.fault == Fault::kHangUpMidway) spoiltPolls = op.midwayPolls;
    if (c.fault == Fault::kPartial && op.partialPolls > 0) spoiltPolls = op.partialPolls;
    int minPolls = (runsOut ? spoiltPolls : 0) + op.after(c.fault);
    // The mute spare is scanned first when the operation is the connection itself.
    if (dies && op.start == Start::kDisconnected) minPolls += 1 + cmd::kGetInfo.polls;
    const int maxPolls = minPolls + op.drains;
    EXPECT_GE(s.Clock().EmptyWaits(), minPolls);
    EXPECT_LE(s.Clock().EmptyWaits(), maxPolls);

    // Its own status, its own message, and no claim of success.
    EXPECT_EQ(status, completes ? HandlerStatus::kOk : op.status(c.fault))
        << StatusName(status);
    const std::vector<std::string> boxes = BoxTextsFrom(s, boxesBefore);
    if (completes) {
      EXPECT_EQ(s.LogLines(), SuccessLog(r, op));
      EXPECT_EQ(boxes, op.successBoxes);
    } else {
      EXPECT_EQ(s.LogLines(), op.failureLog(c.fault));
      EXPECT_EQ(boxes, op.failureBoxes(c.fault));
      if (op.checkFailure) op.checkFailure(r, c.fault);
    }
    EXPECT_FALSE(s.Ui().ProgressActive());
    EXPECT_EQ(s.Unit().idle, 1);

    // Files: what is written whole before the exchange is whole; nothing else changed.
    auto filesAfter = DirectoryFiles(r);
    for (const auto& [name, content] : op.writesWhole) {
      ASSERT_TRUE(filesAfter.count(name)) << name;
      EXPECT_TRUE(filesAfter[name] == content()) << name << " is not the whole image";
      filesAfter.erase(name);
    }
    auto unchanged = filesBefore;
    if (completes && op.keyword == "READBUFFER") {
      filesAfter.erase(std::string(kReadBufferFileName));
      unchanged.erase(std::string(kReadBufferFileName));
    }
    EXPECT_EQ(filesAfter, unchanged);

    SettleUnit(r);
    if (!UnitMayObject(c)) {
      EXPECT_EQ(s.Sim().Violations(), std::vector<std::string>{});
    }
    EXPECT_EQ(s.Sim().InTransfer(), LeavesUnitInTransfer(c));

    // Usable again: disconnect, reconnect, GETINFO, and the operation itself.
    s.Sim().SetFaults({});
    s.Sim().SetBehaviour({});
    if (r.Spare()) {
      r.Spare()->SetFaults({});
      r.MoveToSpare();
    }
    OnUsbDisconnect(s.Con());
    EXPECT_FALSE(s.Con().Port().IsRunning());
    EXPECT_EQ(s.Unit().connected, 0);
    if (LeavesUnitInTransfer(c)) {
      // The GETINFO packet ends up as the start of a block, which the unit drops after its
      // frame time-out; the operator's second try finds it listening again.
      OnUsbConnect(s.Con());
      EXPECT_EQ(s.Unit().connected, 0);
      SettleUnit(r);
      EXPECT_FALSE(s.Sim().InTransfer());
    }
    s.Form().logText.clear();
    ASSERT_TRUE(s.Connect());
    EXPECT_EQ(s.Frame().connectionPane, dies ? r.Spare()->SlavePath() : s.Sim().SlavePath());
    EXPECT_EQ(s.LogLines(), kConnectedLog);
    EXPECT_TRUE(ReadUnitInfo(s.Con()).Ok());

    if (op.start != Start::kDisconnected) {
      s.Form().logText.clear();
      const std::size_t boxesNow = s.Ui().Messages().size();
      op.run(r);
      EXPECT_EQ(s.LogLines(), SuccessLog(r, op)) << "the operation after recovery";
      EXPECT_EQ(BoxTextsFrom(s, boxesNow), op.successBoxes);
      if (op.checkSuccess) op.checkSuccess(r);
      EXPECT_FALSE(s.Ui().ProgressActive());
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "descriptors left open";
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return info.param.Name(); });

// The matrix covers every command of the keyword table.
TEST(FaultMatrixCoverage, EveryKeywordHasItsCells) {
  std::set<std::string> covered;
  for (const Operation& op : Operations()) covered.insert(op.keyword);
  for (const CommandSpec& command : cmd::kAll) {
    EXPECT_TRUE(covered.count(std::string(command.keyword))) << command.keyword;
  }
}

}  // namespace
}  // namespace ordevan
