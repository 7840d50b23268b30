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

void OnSelectDevice(Console& console) {
  if (!console.Form().idle) return;
  if (KeyLockRefuses(console)) return;
  const auto choice = console.Ui().RunSelectDeviceDialog();
  if (!choice) return;
  // A list that cannot be written still selects the new device: it goes first in the
  // selector either way once the file is read back.
  SaveDeviceList(console.Frame().programDirectory, *choice);
  LoadDeviceList(console);
  FrameState& frame = console.Frame();
  if (!frame.deviceList.empty()) frame.deviceSelection = 0;
  console.ShowFrameValues();
  OnDeviceSelChange(console);
}

void OnDeviceSelChange(Console& console) {
  FormState& form = console.Form();
  FrameState& frame = console.Frame();
  // Refused like Select Device; the selector goes back to the device it showed, or the next
  // settings sent would carry the refused one.
  if (form.keyLock) {
    console.ShowFrameValues();
    KeyLockRefuses(console);
    return;
  }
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
