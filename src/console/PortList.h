#pragma once
// The ordered port names that USB Connect scans, and the program directory.
#include <optional>
#include <string>
#include <vector>

namespace ordevan {

inline constexpr int kScannedPortCount = 20;

// The --ports option (comma-separated) when given, else ORDEVAN_PORTS, else the system's
// usual names (/dev/ttyACM0..9 and /dev/ttyUSB0..9; COM1..COM20 on Windows). A simulated
// unit's path goes first when there is one.
std::vector<std::string> ScanPortList(const std::optional<std::string>& portsOption,
                                      const std::string& simulatedPort = {});

// --data-dir when given, else the executable's directory when it is writable, else the
// per-user data directory ($XDG_DATA_HOME/ordevan or ~/.local/share/ordevan; on Windows
// %LOCALAPPDATA%\Ordevan), created on demand. Ends with the separator. Empty when none of
// them can be used.
std::string ProgramDirectory(const std::optional<std::string>& dataDirOption);

}  // namespace ordevan
