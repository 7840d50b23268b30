#pragma once
// The console's device selection: the Select Device command, the device selector and the
// descriptor of the selected device.
#include "catalogue/DeviceDescriptor.h"

namespace ordevan {

class Console;

// False, leaving the descriptor untouched, when no device selector item is selected.
bool DecodeSelectedDevice(Console& console, DeviceDescriptor& descriptor);
// Refills the device selector from the device list file; nothing selected afterwards.
void LoadDeviceList(Console& console);

// What the Select Device command came to.
enum class SelectDeviceOutcome {
  kSelected,        // the list was rewritten and the new device selected (and sent if connected)
  kRefused,         // busy or key-locked
  kCancelled,       // the dialog gave no device
  kListNotWritten,  // the list could not be rewritten: nothing selected, nothing sent
};
SelectDeviceOutcome OnSelectDevice(Console& console);
void OnDeviceSelChange(Console& console);

}  // namespace ordevan
