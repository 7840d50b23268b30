#pragma once
// A Console on the in-memory seam, talking over a pseudo-terminal to a simulated unit, with a
// fake clock: a silent unit costs no real time, and its polls are counted.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/Console.h"
#include "support/MemoryUi.h"
#include "support/FakeClock.h"
#include "support/LineCounter.h"
#include "support/TempDir.h"
#include "unitsim/UnitSim.h"

namespace ordevan::testing {

class SimConsole {
 public:
  // The simulator's path is scanned after `portsBefore`.
  explicit SimConsole(unitsim::Options options = {}, std::vector<std::string> portsBefore = {});
  ~SimConsole();

  unitsim::UnitSim& Sim() { return sim_; }
  Console& Con() { return *console_; }
  FormTexts& Form() { return console_->Form(); }
  UnitState& Unit() { return console_->Unit(); }
  FrameState& Frame() { return console_->Frame(); }
  MemoryUi& Ui() { return ui_; }
  FakeClock& Clock() { return clock_; }
  // What the console's line carried.
  LineCounter& Line() { return line_; }
  const TempDir& Dir() const { return dir_; }
  std::string LogFilePath() const { return (dir_.Path() / "console.log").string(); }

  // How to tell that a peer other than the simulated unit has nothing more to say; without
  // one, such a peer counts as mute.
  void SetOtherPeerSilent(std::function<bool()> silent) { otherPeerSilent_ = std::move(silent); }

  // Connects and checks it worked.
  bool Connect();
  // The log lines since the start (CR LF split), for readable expectations.
  std::vector<std::string> LogLines() const;
  // Command packets the unit received, by keyword, in order.
  std::vector<std::string> ReceivedKeywords() const;

 private:
  bool PeerSilent();

  unitsim::UnitSim sim_;
  FakeClock clock_;
  MemoryUi ui_;
  TempDir dir_;
  std::function<bool()> otherPeerSilent_;
  LineCounter line_;
  std::unique_ptr<Console> console_;
};

// Waits (really, briefly) until the unit has taken in everything the console wrote: what needs
// no answer, like a stop block, may still be on the line when a handler returns.
inline void SettleUnit(SimConsole& s) {
  ASSERT_TRUE(s.Sim().WaitQuiescent(s.Line().BytesWritten(), std::chrono::seconds(5)));
}

// The frames of one kind the unit received, in order.
inline std::vector<unitsim::ReceivedFrame> FramesOf(SimConsole& s, unitsim::FrameKind kind) {
  std::vector<unitsim::ReceivedFrame> out;
  for (auto& f : s.Sim().Received()) {
    if (f.kind == kind) out.push_back(f);
  }
  return out;
}

}  // namespace ordevan::testing
