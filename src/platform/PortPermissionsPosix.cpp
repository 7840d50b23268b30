/*
 * Gathers what stat says of the port's node and what the system knows of the effective user into
 * one PortPermissions. Only a failed stat gives an empty result; a failed lookup of a name or of
 * groups leaves a fallback in its field.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/PortPermissions.h"

namespace ordevan::platform {

std::optional<PortPermissions> ReadPortPermissions(const std::string& port) {
  PortPermissions facts;
  PortNode& node = facts.node;
  struct stat st {};
  if (::stat(port.c_str(), &st) != 0) return std::nullopt;
  node.owner = st.st_uid;
  node.group = st.st_gid;
  node.mode = st.st_mode;
  // The reentrant lookups: several consoles of one process may ask at once.
  std::vector<char> names(16384);
  struct group groupEntry {};
  struct group* g = nullptr;
  if (::getgrgid_r(st.st_gid, &groupEntry, names.data(), names.size(), &g) == 0 && g) {
    node.groupName = g->gr_name;
  } else {
    node.groupName = std::to_string(st.st_gid);
  }
  PortUser& user = facts.user;
  user.uid = ::geteuid();
  user.mayReadAndWrite = ::faccessat(AT_FDCWD, port.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    user.sessionGroups.resize(std::size_t(count));
    const int got = ::getgroups(count, user.sessionGroups.data());
    user.sessionGroups.resize(std::size_t(std::max(got, 0)));
  }
  // getgroups may leave out the effective group, so it is added here; the list can then hold it
  // twice.
  user.sessionGroups.push_back(::getegid());
  // Stands when the user has no entry in the user database; otherwise the list from getgrouplist
  // replaces it.
  user.memberOf = user.sessionGroups;
  struct passwd userEntry {};
  struct passwd* pw = nullptr;
  if (::getpwuid_r(user.uid, &userEntry, names.data(), names.size(), &pw) == 0 && pw) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // 64 is a first guess. For a user in 70 groups the call returns -1 and sets n to 70, and the
    // second call fills the grown list.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0 && n > 0) {
      groups.resize(std::size_t(n));
      ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
    }
    groups.resize(std::size_t(std::max(n, 0)));
    user.memberOf.assign(groups.begin(), groups.end());
  }
  return facts;
}

}  // namespace ordevan::platform
