/*
 * Explains to the user why a port refused to open and what would help. PortPermissionHelp collects
 * the facts from the system, namely the node's owner, group and mode and the user's ids and
 * groups, and hands them to PortAccessAdvice. That function makes no system calls of its own and
 * picks the advice by testing the cases in a fixed order, with a udev rule where no group change
 * would help.
 */
#include "session/PortAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#ifndef ORDEVAN_UDEV_RULE_TEMPLATE
#define ORDEVAN_UDEV_RULE_TEMPLATE "/usr/share/ordevan/60-ordevan.rules.in"
#endif

namespace ordevan {
namespace {

constexpr uint32_t kGroupReadWrite = S_IRGRP | S_IWGRP;

bool Has(const std::vector<uint32_t>& groups, uint32_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string ModeText(uint32_t mode) {
  char text[8];
  // The mask drops the file type bits: 020660 of a character device prints as "0660".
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

std::string UdevRuleTemplatePath() {
  // Beside the installed program first: a package may install under another prefix than the
  // build was configured for.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two levels up from the program file: /opt/x/bin/console looks for
    // /opt/x/share/ordevan/60-ordevan.rules.in.
    const auto beside = exe.parent_path().parent_path() / "share/ordevan/60-ordevan.rules.in";
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return ORDEVAN_UDEV_RULE_TEMPLATE;
}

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
  // For the owner the system checks the owner bits alone, so no group membership could help.
  if (node.owner == user.uid) {
    return advice + "It is yours, but its mode " + mode +
           " gives you no read and write access, and a chmod lasts only until the unit is "
           "plugged in again.\r\n" +
           UdevAdvice(port, udevTemplate);
  }
  // Both bits are required: 0660 passes, 0640 does not.
  const bool groupMayReadAndWrite = (node.mode & kGroupReadWrite) == kGroupReadWrite;
  if (groupMayReadAndWrite && node.group != 0) {
    // A process keeps the groups it got at login, so a membership added later shows in the
    // database but not in the session.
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
  // Someone who has the group in both lists, with a mode that allows it, gets neither sentence
  // below, only the udev advice.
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
  PortNode node;
  struct stat st {};
  if (::stat(port.c_str(), &st) != 0) {
    return "The port " + port + " exists but may not be opened: permission denied.";
  }
  node.owner = st.st_uid;
  node.group = st.st_gid;
  node.mode = st.st_mode;
  // The reentrant lookups: several consoles of one process may ask at once.
  std::vector<char> names(16384);
  struct group groupEntry {};
  struct group* g = nullptr;
  // The lookup returns 0 for an unknown group too and leaves g null, so both are tested. gr_name
  // points into names and is copied before that buffer is used again for the user.
  if (::getgrgid_r(st.st_gid, &groupEntry, names.data(), names.size(), &g) == 0 && g) {
    node.groupName = g->gr_name;
  } else {
    node.groupName = std::to_string(st.st_gid);
  }
  PortUser user;
  user.uid = ::geteuid();
  // AT_EACCESS tests with the effective ids, matching geteuid; the default would use the real
  // ones.
  user.mayReadAndWrite = ::faccessat(AT_FDCWD, port.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    user.sessionGroups.resize(std::size_t(count));
    const int got = ::getgroups(count, user.sessionGroups.data());
    user.sessionGroups.resize(std::size_t(std::max(got, 0)));
  }
  // getgroups may leave out the effective group; a duplicate does no harm to the search.
  user.sessionGroups.push_back(::getegid());
  // Kept when the user has no passwd entry; the advice to log in again then cannot come up.
  user.memberOf = user.sessionGroups;
  struct passwd userEntry {};
  struct passwd* pw = nullptr;
  if (::getpwuid_r(user.uid, &userEntry, names.data(), names.size(), &pw) == 0 && pw) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // A list that is too small returns -1 and sets n to the size needed, hence the second call.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0 && n > 0) {
      groups.resize(std::size_t(n));
      ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
    }
    // Cut to the real count: the unused zero entries would otherwise read as membership of group
    // 0.
    groups.resize(std::size_t(std::max(n, 0)));
    user.memberOf = groups;
  }
  return PortAccessAdvice(port, node, user, UdevRuleTemplatePath());
}

}  // namespace ordevan
