/*
 * Works out which ports to scan and which directory to work in from options the caller passes,
 * with the environment or platform defaults behind them.
 */
#include "console/PortList.h"

#include <cstdlib>

#include "config/Configuration.h"
#include "platform/Paths.h"
#include "platform/PortNames.h"
#include "platform/ProgramDirectory.h"

namespace ordevan {

std::vector<std::string> ScanPortList(const std::optional<std::string>& portsOption,
                                      const std::string& simulatedPort) {
  std::vector<std::string> ports;
  if (!simulatedPort.empty()) ports.push_back(simulatedPort);
  const char* env = std::getenv("ORDEVAN_PORTS");
  // A --ports option that is present wins even when its text is empty, whereas ORDEVAN_PORTS
  // counts only when set and non-empty.
  if (portsOption) {
    for (auto& p : SplitPortList(*portsOption)) ports.push_back(p);
  } else if (env && *env) {
    for (auto& p : SplitPortList(env)) ports.push_back(p);
  } else {
    for (auto& p : platform::DefaultPortNames()) ports.push_back(p);
  }
  return ports;
}

std::string ProgramDirectory(const std::optional<std::string>& dataDirOption) {
  if (dataDirOption) {
    // An unusable --data-dir gives an empty string, with no fallback to the default directory.
    return platform::UsableDirectory(*dataDirOption, true) ? platform::WithSeparator(*dataDirOption)
                                                           : std::string();
  }
  return platform::DefaultProgramDirectory();
}

}  // namespace ordevan
