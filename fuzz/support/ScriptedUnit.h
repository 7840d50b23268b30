#pragma once
// A console whose unit is a script of bytes: every time the console looks for reply bytes, the
// next chunk of the script arrives in the receive queue, the way the watch thread would put it
// there. A chunk is a length byte and that many bytes; a chunk of length 0, or the end of the
// script, is a poll in which nothing arrives. So the fuzzer decides what the unit says and in
// which poll each piece of it comes, drains included, and the real handlers read it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "console/Console.h"
#include "support/MemoryUi.h"
#include "link/CByteQueue.h"
#include "link/CCommPort.h"
#include "link/Clock.h"

namespace ordevan::fuzzing {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

class ScriptClock final : public Clock {
 public:
  explicit ScriptClock(std::span<const uint8_t> script) : script_(script) {}

  TimePoint Now() override { return now_; }
  void SleepMs(int ms) override {
    if (ms > 0) now_ += std::chrono::milliseconds(ms);
  }
  void WaitForData(CByteQueue& queue, TimePoint until) override {
    ++waits_;
    if (!script_.empty()) {
      const std::size_t n = std::min<std::size_t>(script_[0], script_.size() - 1);
      // Whole or not at all, as a received batch goes into the ring.
      if (n > 0) QueueBatch(queue, script_.data() + 1, int(n));
      script_ = script_.subspan(1 + n);
    }
    if (queue.Count() == 0 && until > now_) now_ = until;
  }

  long Waits() const { return waits_; }
  long long ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint{}).count();
  }
  bool ScriptUsedUp() const { return script_.empty(); }

 private:
  std::span<const uint8_t> script_;
  TimePoint now_{};
  long waits_ = 0;
};

// Connected and idle, with nothing on the form yet; no port is open, so what the console
// writes goes nowhere and what it reads comes from the script alone.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(std::span<const uint8_t> script)
      : clock_(script), console_(ui_, clock_, ConsoleOptions{}) {
    console_.Unit().connected = 1;
    console_.Unit().idle = 1;
  }

  Console& Con() { return console_; }
  FormTexts& Form() { return console_.Form(); }
  UnitState& Unit() { return console_.Unit(); }
  MemoryUi& Ui() { return ui_; }
  ScriptClock& Clock() { return clock_; }

  // The operator log, line by line.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    const std::string& log = console_.Form().logText;
    std::size_t start = 0;
    for (std::size_t at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lines.push_back(log.substr(start, at - start));
    }
    return lines;
  }

 private:
  ScriptClock clock_;
  MemoryUi ui_;
  Console console_;
};

}  // namespace ordevan::fuzzing
