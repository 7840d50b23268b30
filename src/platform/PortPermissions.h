#pragma once
// Who may open a serial port node: the node's owner, group and mode, and the running user's
// groups, as the system tells them. A Windows port has no owner or mode.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ordevan::platform {

#ifdef _WIN32
inline constexpr bool kPortsHaveOwners = false;
#else
inline constexpr bool kPortsHaveOwners = true;
#endif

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

struct PortPermissions {
  PortNode node;
  PortUser user;
};

// The node behind `port` and this process's user; empty when the node cannot be looked at, and
// always where ports have no owners.
std::optional<PortPermissions> ReadPortPermissions(const std::string& port);

}  // namespace ordevan::platform
