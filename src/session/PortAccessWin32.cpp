#include "session/PortAccess.h"

namespace ordevan {

// No udev on Windows.
std::string UdevRuleTemplatePath() { return {}; }

std::string PortPermissionHelp(const std::string& port) {
  // Windows refuses a port that another program holds with the same error as a denied one.
  return "The port " + port + " exists but may not be opened: access denied.\r\n"
         "Another program may hold it: close that program, or unplug the unit and plug it in "
         "again.";
}

}  // namespace ordevan
