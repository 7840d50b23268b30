/*
 * Sends an operation's progress to a sink as one begin event, updates and one end event.
 * ProgressScope remembers the last percentage and text to drop repeats, and after End it sends
 * nothing more.
 */
#include "console/Progress.h"

#include <algorithm>

namespace ordevan {

int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  // done and total stay far below 2^57, so done * 100 cannot overflow.
  return int(std::min<uint64_t>(done * 100 / total, 100));
}

std::string PercentText(std::string_view word, int percent) {
  std::string text(word);
  text += percent >= 10 ? " " : "  ";
  text += std::to_string(percent);
  text += '%';
  return text;
}

ProgressScope::ProgressScope(ProgressSink& sink, Operation operation, std::string caption)
    : sink_(sink), operation_(operation) {
  ProgressEvent e;
  e.operation = operation;
  e.phase = ProgressPhase::kBegin;
  e.text = std::move(caption);
  sink_.ShowProgress(e);
}

void ProgressScope::Show(int percent, std::string text, uint64_t done, uint64_t total) {
  // lastPercent_ starts at -1, so a first call with 0 percent and no text still goes out.
  if (!open_ || (percent == lastPercent_ && text == lastText_)) return;
  lastPercent_ = percent;
  lastText_ = text;
  ProgressEvent e;
  e.operation = operation_;
  e.phase = ProgressPhase::kUpdate;
  e.done = done;
  e.total = total;
  e.percent = percent;
  e.text = std::move(text);
  sink_.ShowProgress(e);
}

void ProgressScope::End() {
  // The destructor calls this as well; an earlier End leaves it nothing to do.
  if (!open_) return;
  open_ = false;
  ProgressEvent e;
  e.operation = operation_;
  e.phase = ProgressPhase::kEnd;
  e.percent = lastPercent_ < 0 ? 0 : lastPercent_;
  sink_.ShowProgress(e);
}

}  // namespace ordevan
