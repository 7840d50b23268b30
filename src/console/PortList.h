#pragma once
// The ordered port names that USB Connect scans, and the program directory.
#include <optional>
#include <string>
#include <vector>

namespace ordevan {

inline constexpr int kScannedPortCount = 20;

// The --ports option (comma-separated) when given, else ORDEVAN_PORTS, else /dev/ttyACM0..9
// and /dev/ttyUSB0..9. A simulated unit's path goes first when there is one.
std::vector<std::string> ScanPortList(const std::optional<std::string>& portsOption,
                                      const std::string& simulatedPort = {});

// --data-dir when given, else the executable's directory when it is writable, else
// $XDG_DATA_HOME/ordevan (or ~/.local/share/ordevan), created on demand. Ends with '/'.
// Empty when none of them can be used.
std::string ProgramDirectory(const std::optional<std::string>& dataDirOption);

}  // namespace ordevan
