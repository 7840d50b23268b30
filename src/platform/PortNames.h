#pragma once
// The serial ports a connect scans when nobody names them: where a USB serial adapter shows
// up on this system, 20 names in scan order.
#include <string>
#include <vector>

namespace ordevan::platform {

// /dev/ttyACM0..9 then /dev/ttyUSB0..9 on POSIX; COM1..COM20 on Windows.
std::vector<std::string> DefaultPortNames();

}  // namespace ordevan::platform
