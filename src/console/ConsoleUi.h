#pragma once
// The one seam between the operations and the operator, and it only renders: the form, the
// frame, the log, message boxes, progress and repaints. The operations take their inputs as
// arguments; the front end gathers them (a dialog in the window, an argument headless) before
// it calls. The Qt window implements it with widgets; the headless front end and the tests keep
// everything in memory.
#include <string>

#include "console/FormTexts.h"
#include "console/FrameState.h"
#include "console/Progress.h"
#include "console/UnitState.h"

namespace ordevan {

// Plain: no icon, as the key-lock guard shows its message.
enum class MessageKind { Plain, Information, Warning, Error };

class ConsoleUi : public ProgressSink {
 public:
  virtual ~ConsoleUi() = default;

  // The form's texts and the unit's state into the controls, and back what the operator can
  // change: the two address texts, the program option boxes and the Key Lock box.
  virtual void ShowFormValues(const FormTexts& texts, const UnitState& unit) = 0;
  virtual void TakeFormValues(FormTexts& texts, UnitState& unit) = 0;
  virtual void ScrollLogToEnd() = 0;

  // Selector toolbar and connection pane.
  virtual void ShowFrameValues(const FrameState& frame) = 0;
  virtual void TakeFrameValues(FrameState& frame) = 0;

  // A modal message box with an OK button.
  virtual void MessageBox(const std::string& text, MessageKind kind) = 0;
  // The same without waiting for the operator: from the port's watch thread, or from a step
  // that must go on. Must not block the caller; the window shows it once the running
  // operation has ended.
  virtual void MessageBoxFromWatchThread(const std::string& text) = 0;

  // The status-bar progress indicator (ShowProgress, from ProgressSink): one at a time, from
  // its kBegin event to its kEnd, positions in percent.

  // Lets the window repaint during long work; input given meanwhile is dropped.
  virtual void PumpPaint() = 0;
};

}  // namespace ordevan
