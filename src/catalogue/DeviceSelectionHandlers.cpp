#include "catalogue/DeviceSelectionHandlers.h"

#include "access/KeyLockGuard.h"
#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelection.h"
#include "console/Console.h"
#include "link/Connection.h"
#include "link/WriterSettings.h"

namespace ordevan {

bool DecodeSelectedDevice(Console& console, DeviceDescriptor& descriptor) {
  const FrameState& frame = console.Frame();
  return DecodeSelectedDevice(frame.deviceList, frame.deviceSelection, descriptor);
}

void LoadDeviceList(Console& console) {
  FrameState& frame = console.Frame();
  frame.deviceList = LoadDeviceList(frame.programDirectory);
  frame.deviceSelection = -1;
  console.ShowFrameValues();
}

SelectDeviceOutcome OnSelectDevice(Console& console) {
  if (!console.Form().idle) return SelectDeviceOutcome::kRefused;
  if (KeyLockRefuses(console)) return SelectDeviceOutcome::kRefused;
  const auto choice = console.Ui().RunSelectDeviceDialog();
  if (!choice) return SelectDeviceOutcome::kCancelled;
  // The selector shows what the file holds: after a failed write its first item is still the
  // old first device, which the operator did not choose. Leave everything as it was.
  const std::string& directory = console.Frame().programDirectory;
  std::error_code error;
  if (!SaveDeviceList(directory, *choice, &error)) {
    console.MessageBox("The device list " + DeviceListPath(directory).string() +
                           " could not be written.\n" + error.message() +
                           "\nNo device was selected and nothing was sent to the unit.",
                       MessageKind::Warning);
    return SelectDeviceOutcome::kListNotWritten;
  }
  LoadDeviceList(console);
  FrameState& frame = console.Frame();
  if (!frame.deviceList.empty()) frame.deviceSelection = 0;
  console.ShowFrameValues();
  OnDeviceSelChange(console);
  return SelectDeviceOutcome::kSelected;
}

void OnDeviceSelChange(Console& console) {
  FormState& form = console.Form();
  FrameState& frame = console.Frame();
  console.TakeFormValues();
  console.TakeFrameValues();
  const auto selection = SelectDevice(frame.deviceList, frame.deviceSelection);
  if (selection) {
    if (selection->vddIndex) frame.vddSelection = *selection->vddIndex;
    if (selection->currentDeviceType) frame.currentDeviceType = *selection->currentDeviceType;
    if (selection->vppIndex) frame.vppSelection = *selection->vppIndex;
    form.deviceOptionFlag = selection->optionFlag;
    ApplyOptionRules(selection->options, form.options, form.optionEnabled);
  }
  console.ShowFormValues();
  console.ShowFrameValues();
  // Without a decoded device the device group would carry a descriptor never filled in.
  if (form.connected && selection) {
    SendWriterSettings(console, setinfo::kDeviceSelection);
    ReadUnitInfo(console);
  }
}

}  // namespace ordevan
