/*
 * Explains to the operator why a port refused to open and which step would help.
 * PortPermissionHelp gathers the facts about the port and the running user, and PortAccessAdvice
 * turns them into text without querying the system itself. The advice tries the cheapest remedy
 * first: connect again, log in again or join a group, with a udev rule as the last resort.
 */
#include "session/PortAccess.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/ProgramDirectory.h"

#ifndef ORDEVAN_UDEV_RULE_TEMPLATE
// Used only when the build does not define its own path.
#define ORDEVAN_UDEV_RULE_TEMPLATE "/usr/share/ordevan/60-ordevan.rules.in"
#endif

namespace ordevan {
namespace {

// Octal: 040 is group read and 020 is group write, together 060.
constexpr uint32_t kGroupReadWrite = 0060;  // S_IRGRP | S_IWGRP

bool Has(const std::vector<uint32_t>& groups, uint32_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a character
// device with mode 020660 reads "0660". Four octal digits and the terminator fit the buffer.
std::string ModeText(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

std::string UdevAdvice(const std::string& port, std::string_view udevTemplate) {
  return "Give your user access with a udev rule, once: fill in the unit's USB vendor and "
         "product ids in\r\n    " +
         std::string(udevTemplate) +
         "\r\n(udevadm info --query=property --name=" + port +
         " shows them as ID_VENDOR_ID and ID_MODEL_ID), save it as\r\n"
         "/etc/udev/rules.d/60-ordevan.rules, then run\r\n"
         "    sudo udevadm control --reload && sudo udevadm trigger\r\n"
         "and plug the unit in again.";
}

}  // namespace

// The path beside the program is returned only if the file exists; the configured fallback is
// returned without that check.
std::string UdevRuleTemplatePath() {
  if (!platform::kPortsHaveOwners) return {};
  // Beside the installed program first: a package may install under another prefix than the
  // build was configured for.
  const std::string programDirectory = platform::ExecutableDirectory();
  if (!programDirectory.empty()) {
    std::error_code ec;
    // The parent of the program's directory is taken as the install prefix: a program in /usr/bin
    // leads to /usr/share/ordevan. The error_code overload of exists reports failure as false
    // instead of throwing.
    const auto beside = platform::PathFromUtf8(programDirectory).parent_path() /
                        "share/ordevan/60-ordevan.rules.in";
    if (std::filesystem::exists(beside, ec)) return platform::Utf8FromPath(beside);
  }
  return ORDEVAN_UDEV_RULE_TEMPLATE;
}

// The cases run from the most specific to the general, and each return relies on the earlier ones
// having been ruled out. Whatever no case settles ends in the udev advice.
std::string PortAccessAdvice(const std::string& port, const PortNode& node, const PortUser& user,
                             std::string_view udevTemplate) {
  std::string advice = "The port " + port + " exists but may not be opened: permission denied.\r\n";
  const std::string mode = ModeText(node.mode);
  if (user.mayReadAndWrite) {
    return advice +
           "Its owner, group and mode (" + mode + ") let your user open it now: they may have "
           "changed since, as a udev rule does when the unit is plugged in. Connect again; if it "
           "is refused again, a security module (AppArmor, SELinux) or a sandbox around this "
           "program is in the way.";
  }
  // The owner is checked before the group because POSIX applies only the owner bits to a file's
  // owner: with mode 0060 the owner is refused even as a member of the group.
  if (node.owner == user.uid) {
    return advice + "It is yours, but its mode " + mode +
           " gives you no read and write access, and a chmod lasts only until the unit is "
           "plugged in again.\r\n" +
           UdevAdvice(port, udevTemplate);
  }
  // Both bits are needed: mode 0640 leaves 040 after the mask, which is not 060, so joining that
  // group would not be enough.
  const bool groupMayReadAndWrite = (node.mode & kGroupReadWrite) == kGroupReadWrite;
  if (groupMayReadAndWrite && node.group != 0) {
    // A process gets its groups at login, so a membership added later shows in memberOf but not
    // yet in sessionGroups.
    if (Has(user.memberOf, node.group) && !Has(user.sessionGroups, node.group)) {
      return advice + "You are in its group " + node.groupName +
             ", but this login session started before you joined it: log out and in again.";
    }
    if (!Has(user.memberOf, node.group)) {
      return advice + "Its group " + node.groupName +
             " may read and write it. Add your user to that group and log in again:\r\n" +
             "    sudo usermod -aG " + node.groupName + " $USER";
    }
  }
  // Group 0 is kept out of the join advice above even when its mode would allow access, since
  // membership of root grants far more than one port.
  if (node.group == 0) {
    advice += "It belongs to the group root (mode " + mode +
              "), which no user should join for a port.\r\n";
  } else if (!groupMayReadAndWrite) {
    advice += "Its group " + node.groupName + " may not read and write it either (mode " + mode +
              "), so joining a group would not help.\r\n";
  }
  return advice + UdevAdvice(port, udevTemplate);
}

std::string PortPermissionHelp(const std::string& port) {
  if (!platform::kPortsHaveOwners) {
    // Windows refuses a port that another program holds with the same error as a denied one.
    return "The port " + port + " exists but may not be opened: access denied.\r\n"
           "Another program may hold it: close that program, or unplug the unit and plug it in "
           "again.";
  }
  const std::optional<platform::PortPermissions> facts = platform::ReadPortPermissions(port);
  // Without the node's facts no cause can be named, so only the refusal is stated.
  if (!facts) return "The port " + port + " exists but may not be opened: permission denied.";
  return PortAccessAdvice(port, facts->node, facts->user, UdevRuleTemplatePath());
}

}  // namespace ordevan
