#pragma once
// Why the operator's user may not open a port, and what would let it: the node's own owner,
// group and mode and the user's groups decide, so the advice never names a group that would
// not help. On Windows a port has no owner or mode to advise on: only the help is given.
#include <string>
#include <string_view>

#include "platform/PortPermissions.h"

namespace ordevan {

using platform::PortNode;
using platform::PortUser;

// Where the console's udev rule template is installed, for the advice to name; empty without
// udev.
std::string UdevRuleTemplatePath();

// The advice for a port that refused to open: its first line says so, the rest what to do.
// For ports with owners (POSIX).
std::string PortAccessAdvice(const std::string& port, const PortNode& node, const PortUser& user,
                             std::string_view udevTemplate);

// The same for the port as it is on this machine now, for the running user.
std::string PortPermissionHelp(const std::string& port);

}  // namespace ordevan
