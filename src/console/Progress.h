#pragma once
// Progress of a long operation as typed events: the window's status-bar indicator, the
// headless terminal bar and the JSON progress lines all draw the same events.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/Operation.h"

namespace ordevan {

enum class ProgressPhase : uint8_t { kBegin, kUpdate, kEnd };

struct ProgressEvent {
  Operation operation = Operation::kDownload;
  ProgressPhase phase = ProgressPhase::kBegin;
  uint64_t done = 0;   // units of work done, as the operation counts them
  uint64_t total = 0;  // their number
  int percent = 0;     // what the indicator shows, 0 to 100
  std::string text;    // the caption at kBegin; the indicator's text after it
};

// Whatever shows progress: the operator's seam, or a narrower one (the image file operations').
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void ShowProgress(const ProgressEvent& event) = 0;
};

// The indicator of one operation, from its first event to its last on every way out. An update
// goes out only when the whole-number percentage or its text changes, never once per block.
class ProgressScope {
 public:
  ProgressScope(ProgressSink& sink, Operation operation, std::string caption);
  ~ProgressScope() { End(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  void Show(int percent, std::string text, uint64_t done = 0, uint64_t total = 0);
  void End();

 private:
  ProgressSink& sink_;
  Operation operation_;
  bool open_ = true;
  int lastPercent_ = -1;
  std::string lastText_;
};

// floor(done * 100 / total), at most 100; 100 for an empty total.
int Percent(uint64_t done, uint64_t total);

// "Download 50%", with two blanks before a percentage below 10 so the figures line up.
std::string PercentText(std::string_view word, int percent);

}  // namespace ordevan
