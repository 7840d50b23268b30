#pragma once
// The one seam between the handlers and the operator. The Qt window implements it with
// widgets; the headless front end and the tests keep everything in memory.
#include <functional>
#include <optional>
#include <string>

#include "catalogue/DeviceListFile.h"
#include "console/FormState.h"
#include "console/Progress.h"

namespace ordevan {

class DumpDataModel;

// Plain: no icon, as the key-lock guard shows its message.
enum class MessageKind { Plain, Information, Warning, Error };

class ConsoleUi : public ProgressSink {
 public:
  virtual ~ConsoleUi() = default;

  // Form state into the controls, and the operator's edits back into the state.
  virtual void ShowFormValues(const FormState& form) = 0;
  virtual void TakeFormValues(FormState& form) = 0;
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

  // Asks whether the connect may do the maintenance the unit needs (the "ask" policy); no
  // answer is a no.
  virtual bool ConfirmMaintenance(const std::string& question) {
    (void)question;
    return false;
  }

  // Lets the window repaint during long work; input given meanwhile is dropped.
  virtual void PumpPaint() = 0;

  // Modal dialogs. Each returns nothing when the operator cancels.
  // Select Device: the catalogue indexes of the product chosen with OK.
  virtual std::optional<DeviceChoice> RunSelectDeviceDialog() = 0;
  // File Open: the full path of the chosen data file, and whether it is read by its content
  // or as a binary image.
  virtual std::optional<DataFileChoice> ChooseDataFile() = 0;

  // The password dialogs show and collect only: every press of their send button hands the
  // typed texts to the core, which talks to the unit, tells the operator, wipes the texts it
  // was given and says whether the dialog closes. The dialog keeps its boxes as typed while it
  // stays open and forgets them when it closes.
  using PasswordPress = std::function<bool(std::string& password)>;
  using PasswordChangePress = std::function<bool(std::string& current, std::string& next)>;

  // Password Change: open until a press returns true or the operator chooses "Exit".
  virtual void RunPasswordChangeDialog(const PasswordChangePress& change) = 0;
  // Check Password: one press, then closed; true only when that press returned true.
  // "Cancel" returns false without a press.
  virtual bool RunCheckPasswordDialog(const PasswordPress& check) = 0;
  // Clear Count: open until a press returns true or "Exit".
  virtual void RunClearCountDialog(const PasswordPress& clear) = 0;
  // Key Lock: open until a press returns true or "Exit"; the button shows caption(), asked
  // again after every press.
  virtual void RunKeyLockDialog(const std::function<std::string()>& caption,
                                const PasswordPress& press) = 0;
  // Dump Data: the window shows the model's table and address and hands its buttons to the
  // model; the model reads the pages. The model has read its first page when this is called.
  virtual void RunDumpDialog(DumpDataModel& model) = 0;
};

}  // namespace ordevan
