#include "firmware/Firmware.h"

#include "console/Console.h"

namespace ordevan {

// The transfers of the carried images land with the firmware maintenance work; until then
// the connection reaches these and nothing is sent.
void DownloadFpgaCode(Console&) {}
void UpgradeFirmware(Console&) {}

}  // namespace ordevan
