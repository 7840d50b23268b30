// One console through many download-program-verify cycles against the simulated unit, with a
// seeded random fault in about half of them: every cycle must end the way its fault says, and
// the console's memory and descriptors must not grow with the cycles. A line that dies is
// replugged: a fresh unit appears behind the same port name, as a new cable would bring it.
//
// 50 cycles by default; ORDEVAN_SOAK_CYCLES=1000 runs the whole soak, ORDEVAN_SOAK_SEED picks
// another fault sequence.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "support/MemoryUi.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "support/CatalogueFinder.h"
#include "support/FakeClock.h"
#include "support/LineCounter.h"
#include "support/TempDir.h"
#include "unitsim/UnitSim.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORDEVAN_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORDEVAN_SOAK_SANITIZED 1
#endif
#endif

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::atoi(text);
}

// From /proc/self/status, in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Bytes the allocator has handed out and not got back; -1 where it does not say.
long HeapInUse() {
#if defined(__GLIBC__) && !defined(ORDEVAN_SOAK_SANITIZED)
  return long(mallinfo2().uordblks);
#else
  return -1;
#endif
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The seam, remembering nothing but whether an indicator is up: the soak measures the
// console, not a record of everything it showed.
class SoakUi final : public MemoryUi {
 public:
  void MessageBox(const std::string&, MessageKind) override { ++boxes_; }
  void ShowProgress(const ProgressEvent& e) override {
    if (e.phase != ProgressPhase::kUpdate) active_ = e.phase == ProgressPhase::kBegin;
  }
  bool Active() const { return active_; }
  int Boxes() const { return boxes_; }

 private:
  bool active_ = false;
  int boxes_ = 0;
};

const Lines kDownloadDone = {"Download..", "Buffer Checksum...", "Success!!", ""};
const Lines kDownloadFailed = {"Download..", "Fail!!", ""};
const Lines kSettingsFailed = {"Download..", "Buffer Checksum...", "Fail!!", ""};
const Lines kProgramDone = {" [  PROGRAM  ] ", "   - Writing..", "   complete!!", ""};
const Lines kProgramRefused = {" [  PROGRAM  ] ", "Fail!!", "", ""};
const Lines kProgramCut = {" [  PROGRAM  ] ", "   - Writing..", "   Fail!!", "", ""};
const Lines kVerifyDone = {" [  Verify  ] ", "   complete!!", ""};
const Lines kVerifyFailed = {" [  Verify  ] ", "   Fail!!", ""};

// One kind of fault and what each operation of its cycle must show.
struct SoakFault {
  std::string name;
  std::function<void(unitsim::Faults&, std::mt19937&)> apply;
  Lines download, program, verify;
  bool lineDies = false;
};

std::vector<SoakFault> SoakFaults() {
  auto reply = [](const char* keyword, std::function<void(unitsim::ReplyFault&)> change) {
    return [keyword, change](unitsim::Faults& f, std::mt19937&) { change(f.replies[keyword]); };
  };
  auto block = [](bool hangUp) {
    return [hangUp](unitsim::Faults& f, std::mt19937& rng) {
      const int at = std::uniform_int_distribution<int>(1, 8)(rng);
      if (hangUp) {
        f.hangUpAtBlock = at;
        f.hangUpKeyword = "DOWNLOAD";
      } else {
        f.wrongSumAtBlock = at;
        f.wrongSumKeyword = "DOWNLOAD";
      }
    };
  };
  // Noise in front of DOWNLOAD's 'Z' is left out: the unit goes into its transfer while the
  // console gives up, and the next packet waits out the unit's frame time-out in real time.
  // The fault matrix has that cell.
  return {
      {"DOWNLOAD silent", reply("DOWNLOAD", [](auto& r) { r.silent = true; }), kDownloadFailed,
       kProgramDone, kVerifyDone},
      {"DOWNLOAD refused", reply("DOWNLOAD", [](auto& r) { r.status = 'N'; }), kDownloadFailed,
       kProgramDone, kVerifyDone},
      {"block sum", block(false), kDownloadFailed, kProgramDone, kVerifyDone},
      {"SETINFO silent", reply("SETINFO", [](auto& r) { r.silent = true; }), kSettingsFailed,
       kProgramDone, kVerifyDone},
      {"SETINFO refused", reply("SETINFO", [](auto& r) { r.status = 0; }), kSettingsFailed,
       kProgramDone, kVerifyDone},
      // Not reported: the form keeps what it showed.
      {"GETINFO silent", reply("GETINFO", [](auto& r) { r.silent = true; }), kDownloadDone,
       kProgramDone, kVerifyDone},
      {"PROGRAM silent", reply("PROGRAM", [](auto& r) { r.silent = true; }), kDownloadDone,
       kProgramRefused, kVerifyDone},
      {"PROGRAM refused", reply("PROGRAM", [](auto& r) { r.status = 'N'; }), kDownloadDone,
       kProgramRefused, kVerifyDone},
      {"PROGRAM noise", reply("PROGRAM", [](auto& r) { r.garbage = {0xA5}; }), kDownloadDone,
       kProgramRefused, kVerifyDone},
      {"RESULT cut", reply("PROGRAM", [](auto& r) { r.partial = 1 + 10 + 3; }), kDownloadDone,
       kProgramCut, kVerifyDone},
      // Not reported either: the counts stay.
      {"GETCOUNT silent", reply("GETCOUNT", [](auto& r) { r.silent = true; }), kDownloadDone,
       kProgramDone, kVerifyDone},
      {"GETCOUNT cut", reply("GETCOUNT", [](auto& r) { r.partial = 5; }), kDownloadDone,
       kProgramDone, kVerifyDone},
      {"VERIFY silent", reply("VERIFY", [](auto& r) { r.silent = true; }), kDownloadDone,
       kProgramDone, kVerifyFailed},
      {"VERIFY cut", reply("VERIFY", [](auto& r) { r.partial = 4; }), kDownloadDone,
       kProgramDone, kVerifyFailed},
      {"VERIFY noise", reply("VERIFY", [](auto& r) { r.garbage = {0xA5, 0x00}; }), kDownloadDone,
       kProgramDone, kVerifyFailed},
      {"VERIFY status", reply("VERIFY", [](auto& r) { r.status = 'X'; }), kDownloadDone,
       kProgramDone, kVerifyFailed},
      {"unplugged at DOWNLOAD", reply("DOWNLOAD", [](auto& r) { r.hangUp = true; }),
       kDownloadFailed, kProgramRefused, kVerifyFailed, true},
      {"unplugged at a block", block(true), kDownloadFailed, kProgramRefused, kVerifyFailed, true},
      {"unplugged at PROGRAM", reply("PROGRAM", [](auto& r) { r.hangUp = true; }), kDownloadDone,
       kProgramRefused, kVerifyFailed, true},
      {"unplugged at VERIFY", reply("VERIFY", [](auto& r) { r.hangUp = true; }), kDownloadDone,
       kProgramDone, kVerifyFailed, true},
  };
}

// The console for the whole soak, and the unit behind its one port name.
class SoakRig {
 public:
  SoakRig() : clock_([this] { return PeerSilent(); }) {
    link_ = dir_.Path() / "ttyOrdevan";
    Replug();
    ConsoleOptions options;
    options.ports = {link_.string()};
    options.programDirectory = dir_.WithSeparator();
    options.simulatedPort = link_.string();
    console_ = std::make_unique<Console>(ui_, clock_, options);
    console_->Port().SetObserver(&line_);
    OnInitialUpdate(*console_);
  }
  ~SoakRig() {
    console_.reset();
    unit_.reset();
  }

  Console& Con() { return *console_; }
  unitsim::UnitSim& Unit() { return *unit_; }
  SoakUi& Ui() { return ui_; }
  const testing::TempDir& Dir() const { return dir_; }

  // A fresh unit behind the same name.
  void Replug() {
    unit_.reset();
    unit_ = std::make_unique<unitsim::UnitSim>();
    if (!unit_->Start()) throw std::runtime_error("simulated unit did not start");
    std::error_code ec;
    fs::remove(link_, ec);
    fs::create_symlink(unit_->SlavePath(), link_);
  }

  // Everything the console wrote has reached the unit and been answered.
  bool Settle() {
    if (unit_->HungUp()) return true;
    // The port counts from its last Open, which came after the unit's start.
    return unit_->WaitQuiescent(line_.BytesWritten(), std::chrono::seconds(5));
  }

  // The log of one operation, split into lines, and the log emptied for the next (the
  // operator's log only grows; here it would only measure itself).
  Lines TakeLog() {
    Lines lines;
    std::string& log = console_->Form().logText;
    std::size_t start = 0;
    for (std::size_t at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lines.push_back(log.substr(start, at - start));
    }
    log.clear();
    log.shrink_to_fit();
    return lines;
  }

 private:
  bool PeerSilent() {
    if (!console_) return true;
    CCommPort& port = console_->Port();
    if (!port.IsRunning()) return true;
    if (!unit_->HungUp() && !unit_->Quiescent()) return false;
    return line_.Settled(port);
  }

  testing::LineCounter line_;
  testing::TempDir dir_;
  fs::path link_;
  std::unique_ptr<unitsim::UnitSim> unit_;
  testing::FakeClock clock_;
  SoakUi ui_;
  std::unique_ptr<Console> console_;
};

TEST(Soak, DownloadProgramVerifyCyclesStayFlat) {
  const int cycles = EnvNumber("ORDEVAN_SOAK_CYCLES", 50);
  const unsigned seed = unsigned(EnvNumber("ORDEVAN_SOAK_SEED", 12));
  ASSERT_GT(cycles, 0);
  std::mt19937 rng(seed);
  const std::vector<SoakFault> faults = SoakFaults();
#ifndef ORDEVAN_SOAK_SANITIZED
  // The simulated unit's memories are large blocks; a fixed threshold keeps each in a mapping
  // of its own, returned whole when a unit goes, instead of the allocator moving its threshold
  // once and keeping a freed block in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

  SoakRig rig;
  Console& con = rig.Con();
  ASSERT_TRUE([&] {
    OnUsbConnect(con);
    return con.Unit().connected == 1;
  }());
  SelectDevice(con, testing::ChoiceNamed("S3F94C8"));
  ASSERT_EQ(con.Frame().deviceSelection, 0);
  // Program writes and nothing else: the unit's devices are never erased, and writing the same
  // image over itself stays what Verify expects.
  con.Unit().options.fill(0);
  std::vector<uint8_t> image(4096);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3 + i / 251);
  const fs::path imagePath = rig.Dir().Path() / "corvexa.bin";
  std::ofstream(imagePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  con.Unit().image.imageFilePath = imagePath.string();
  con.Form().dataInfo.startAddress = "0";
  con.Form().dataInfo.endAddress = "FFF";
  rig.TakeLog();

  // Memory and descriptors are taken once the first cycles have grown every buffer they need.
  const int warmUp = std::min(10, cycles / 5);
  long baseRss = -1, baseHwm = -1, peakRss = 0, baseHeap = -1;
  std::size_t baseFds = 0;
  std::map<std::string, int> outcomes;
  int faulted = 0, replugs = 0;

  for (int cycle = 0; cycle < cycles; ++cycle) {
    const SoakFault* fault = nullptr;
    unitsim::Faults f;
    if (std::bernoulli_distribution(0.5)(rng)) {
      fault = &faults[std::uniform_int_distribution<std::size_t>(0, faults.size() - 1)(rng)];
      fault->apply(f, rng);
      ++faulted;
    }
    rig.Unit().SetFaults(f);
    SCOPED_TRACE("cycle " + std::to_string(cycle) + ", " + (fault ? fault->name : "no fault"));

    OnDownload(con);
    ASSERT_TRUE(rig.Settle());
    const Lines download = rig.TakeLog();
    OnProgram(con);
    ASSERT_TRUE(rig.Settle());
    const Lines program = rig.TakeLog();
    OnVerify(con);
    ASSERT_TRUE(rig.Settle());
    const Lines verify = rig.TakeLog();

    // The first download also computes the file checksum.
    Lines expectedDownload = fault ? fault->download : kDownloadDone;
    if (cycle == 0) expectedDownload.insert(expectedDownload.begin() + 1, "File Checksum..");
    ASSERT_EQ(download, expectedDownload);
    ASSERT_EQ(program, fault ? fault->program : kProgramDone);
    ASSERT_EQ(verify, fault ? fault->verify : kVerifyDone);
    ASSERT_FALSE(rig.Ui().Active());
    ASSERT_EQ(con.Unit().idle, 1);
    ASSERT_EQ(rig.Ui().Boxes(), 0);
    ++outcomes[fault ? fault->name : "no fault"];

    if (fault && fault->lineDies) {
      ASSERT_TRUE(rig.Unit().HungUp());
      OnUsbDisconnect(con);
      rig.Replug();
      OnUsbConnect(con);
      ASSERT_EQ(con.Unit().connected, 1);
      // The new unit's sockets are written once, so it holds the memory the old one did.
      OnProgram(con);
      ASSERT_TRUE(rig.Settle());
      rig.TakeLog();
      ++replugs;
    } else {
      ASSERT_EQ(con.Unit().connected, 1);
    }
    rig.Unit().ClearRecord();

    const long rss = StatusKiB("VmRSS");
    peakRss = std::max(peakRss, rss);
    if (cycle + 1 == warmUp) {
      baseRss = rss;
      baseHwm = StatusKiB("VmHWM");
      baseHeap = HeapInUse();
      baseFds = OpenDescriptors();
    } else if (cycle + 1 > warmUp) {
      ASSERT_EQ(OpenDescriptors(), baseFds) << "descriptors grow";
    }
  }

  const long endRss = StatusKiB("VmRSS");
  const long endHwm = StatusKiB("VmHWM");
  const long endHeap = HeapInUse();
  std::cout << "soak: " << cycles << " cycles (seed " << seed << "), " << faulted << " faulted, "
            << replugs << " replugs; VmRSS " << baseRss << " -> " << endRss << " KiB, VmHWM "
            << baseHwm << " -> " << endHwm << " KiB, peak VmRSS " << peakRss
            << " KiB, heap in use " << baseHeap << " -> " << endHeap << " bytes, " << baseFds
            << " descriptors\n";
  for (const auto& [name, count] : outcomes) std::cout << "  " << name << ": " << count << "\n";
#ifndef ORDEVAN_SOAK_SANITIZED
  // Flat: what the first cycles needed is all the rest need. The heap in use moves by a few
  // kilobytes with the lengths of the texts it holds; one leaked file buffer per cycle is
  // past its allowance within 50 cycles, and a leaked transfer block within 1000 in the pages.
  constexpr long kHeapAllowance = 64 * 1024;
  constexpr long kPagesAllowanceKiB = 256;
  if (baseHeap >= 0) {
    EXPECT_LE(endHeap - baseHeap, kHeapAllowance);
  }
  EXPECT_LE(endRss - baseRss, kPagesAllowanceKiB);
  EXPECT_LE(endHwm - baseHwm, kPagesAllowanceKiB);
#endif
}

}  // namespace
}  // namespace ordevan
