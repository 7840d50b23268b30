#pragma once
// The console's device selection: the Select Device command, the device selector and the
// descriptor of the selected device.
#include <optional>

#include "catalogue/DeviceDescriptor.h"
#include "catalogue/DeviceListFile.h"
#include "console/HandlerOutcome.h"
#include "console/UnitState.h"

namespace ordevan {

class Console;

// False, leaving the descriptor untouched, when no device selector item is selected.
bool DecodeSelectedDevice(Console& console, DeviceDescriptor& descriptor);
// The device selector's device as SETINFO and DOWNLOAD take it; nothing when none is selected.
std::optional<SelectedDevice> SelectedDeviceOf(Console& console);
// Refills the device selector from the device list file; nothing selected afterwards.
void LoadDeviceList(Console& console);
// The form's first showing: idle, the program options offered, the socket labels, and the
// device list loaded with nothing selected.
void OnInitialUpdate(Console& console);
// Whether Select Device may open its dialog: kOk, or kBusy, or kKeyLocked (told).
HandlerStatus SelectDeviceRefusal(Console& console);
// Select Device with the product chosen in its dialog: the choice goes first in the device list
// file, the selector shows the list and selects it. kBusy or kKeyLocked (told) when nothing was
// done; kFileError when the list could not be rewritten (nothing selected, nothing sent); else
// that of the change.
HandlerOutcome<> SelectDevice(Console& console, DeviceChoice choice);
// kNotConnected when only the form followed the device, else that of the SETINFO.
HandlerOutcome<> OnDeviceSelChange(Console& console);

}  // namespace ordevan
