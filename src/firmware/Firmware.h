#pragma once
// Firmware maintenance reached from the connection: the FPGA code download when the unit has
// none, and the firmware upgrade when its version is not the one this console speaks.
namespace ordevan {

class Console;

void DownloadFpgaCode(Console& console);
void UpgradeFirmware(Console& console);

}  // namespace ordevan
