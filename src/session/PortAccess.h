#pragma once
// Why the operator's user may not open a port, and what would let it: the node's own owner,
// group and mode and the user's groups decide, so the advice never names a group that would
// not help. On Windows a port has no owner or mode to advise on: only the help is given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan {

struct PortNode {
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
  std::string groupName;  // the group's name, or its number when it has none
};

struct PortUser {
  uint32_t uid = 0;
  bool mayReadAndWrite = false;         // access(2) on the node, as the effective user
  std::vector<uint32_t> sessionGroups;  // the groups this process runs with
  std::vector<uint32_t> memberOf;       // the groups the group database gives the user
};

// Where the console's udev rule template is installed, for the advice to name.
std::string UdevRuleTemplatePath();

// The advice for a port that refused to open: its first line says so, the rest what to do.
// POSIX only.
std::string PortAccessAdvice(const std::string& port, const PortNode& node, const PortUser& user,
                             std::string_view udevTemplate);

// The same for the port as it is on this machine now, for the running user.
std::string PortPermissionHelp(const std::string& port);

}  // namespace ordevan
