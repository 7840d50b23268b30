#include "catalogue/DeviceSelectionHandlers.h"

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelection.h"
#include "console/Console.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"

namespace ordevan {

bool DecodeSelectedDevice(Console& console, DeviceDescriptor& descriptor) {
  const FrameState& frame = console.Frame();
  return DecodeSelectedDevice(frame.deviceList, frame.deviceSelection, descriptor);
}

std::optional<SelectedDevice> SelectedDeviceOf(Console& console) {
  const FrameState& frame = console.Frame();
  return SelectedDeviceOf(frame.deviceList, frame.deviceSelection);
}

void LoadDeviceList(Console& console) {
  FrameState& frame = console.Frame();
  frame.deviceList = LoadDeviceList(frame.programDirectory);
  frame.deviceSelection = -1;
  console.ShowFrameValues();
}

void OnInitialUpdate(Console& console) {
  console.Unit().image.sourceFilePath.clear();
  console.Unit().idle = 1;
  EnableProgramOptions(console);
  FormTexts& form = console.Form();
  for (int i = 0; i < 8; ++i) form.socketTexts[i] = "Socket #" + std::to_string(i + 1);
  console.ShowFormValues();
  LoadDeviceList(console);
}

HandlerStatus SelectDeviceRefusal(Console& console) {
  if (!console.Unit().idle) return HandlerStatus::kBusy;
  if (KeyLockRefuses(console)) return HandlerStatus::kKeyLocked;
  return HandlerStatus::kOk;
}

HandlerOutcome<> SelectDevice(Console& console, DeviceChoice choice) {
  if (const HandlerStatus refused = SelectDeviceRefusal(console); refused != HandlerStatus::kOk) {
    return {refused};
  }
  // The selector shows what the file holds: after a failed write its first item is still the
  // old first device, which the operator did not choose. Leave everything as it was.
  const std::string& directory = console.Frame().programDirectory;
  std::error_code error;
  if (!SaveDeviceList(directory, choice, &error)) {
    console.MessageBox("The device list " + DeviceListPath(directory).string() +
                           " could not be written.\n" + error.message() +
                           "\nNo device was selected and nothing was sent to the unit.",
                       MessageKind::Warning);
    return {HandlerStatus::kFileError};
  }
  LoadDeviceList(console);
  FrameState& frame = console.Frame();
  if (!frame.deviceList.empty()) frame.deviceSelection = 0;
  console.ShowFrameValues();
  return OnDeviceSelChange(console);
}

HandlerOutcome<> OnDeviceSelChange(Console& console) {
  UnitState& state = console.Unit();
  FrameState& frame = console.Frame();
  // Refused like Select Device; the selector goes back to the device it showed, or the next
  // settings sent would carry the refused one.
  if (state.keyLock) {
    console.ShowFrameValues();
    KeyLockRefuses(console);
    return {HandlerStatus::kKeyLocked};
  }
  console.TakeFormValues();
  console.TakeFrameValues();
  const auto selection = SelectDevice(frame.deviceList, frame.deviceSelection);
  if (selection) {
    if (selection->vddIndex) frame.vddSelection = *selection->vddIndex;
    if (selection->currentDeviceType) frame.currentDeviceType = *selection->currentDeviceType;
    if (selection->vppIndex) frame.vppSelection = *selection->vppIndex;
    state.deviceOptionFlag = selection->optionFlag;
    ApplyOptionRules(selection->options, state.options, state.optionEnabled);
  }
  console.ShowFormValues();
  console.ShowFrameValues();
  // Without a decoded device the device group would carry a descriptor never filled in.
  if (!selection) return {HandlerStatus::kNoDevice};
  if (!state.connected) return {HandlerStatus::kNotConnected};
  const auto sent = SendWriterSettings(console, setinfo::kDeviceSelection, {},
                                       DeviceOfDescriptor(selection->descriptor));
  ReadUnitInfo(console);
  return {sent.status};
}

}  // namespace ordevan
