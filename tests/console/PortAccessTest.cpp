// The advice for a port that refuses to open, from its owner, group and mode and the user's
// groups: a group is named only where joining it would help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/PortAccess.h"

namespace ordevan {
namespace {

// Made-up ids are enough, because the advice is worked out from the node and user handed in; the
// groups of the machine running the test play no part.
constexpr gid_t kDialout = 20;
constexpr gid_t kUsers = 100;
constexpr uid_t kOperator = 1000;
constexpr char kTemplate[] = "/usr/share/ordevan/60-ordevan.rules.in";

const std::string kFirstLine = "The port /dev/ttyACM0 exists but may not be opened: permission denied.\r\n";

// Closes the advice in the cases where joining a group is no answer: the group is root, it lacks
// the rights itself, or the user already owns the node.
const std::string kUdev =
    "Give your user access with a udev rule, once: fill in the unit's USB vendor and product ids "
    "in\r\n    /usr/share/ordevan/60-ordevan.rules.in\r\n(udevadm info --query=property "
    "--name=/dev/ttyACM0 shows them as ID_VENDOR_ID and ID_MODEL_ID), save it as\r\n"
    "/etc/udev/rules.d/60-ordevan.rules, then run\r\n"
    "    sudo udevadm control --reload && sudo udevadm trigger\r\nand plug the unit in again.";

// The first list holds the groups of the running login session, the second those the user belongs
// to by now. A group found only in the second means that logging in again is enough. The flag
// access says that the node could be opened at this moment.
PortUser Operator(std::vector<gid_t> session, std::vector<gid_t> member, bool access = false) {
  return PortUser{kOperator, access, std::move(session), std::move(member)};
}

// The cases mostly change one thing at a time. For the same dialout node with mode 0660 the advice
// is to join the group, to log in again once group 20 is in the second list, and to connect again
// once access is true. With 0640 joining would not help. The group root is not recommended even
// with 0660, and an owner hears about the mode, not about a group.
TEST(PortAccess, TheAdviceFitsTheNodeAndTheUser) {
  struct Case {
    const char* name;
    PortNode node;
    PortUser user;
    std::string expected;  // after the first line
  };
  // The 0020000 in each mode is the type bit of a character device. The text shows the permission
  // bits alone, so 0020600 appears as 0600.
  const Case cases[] = {
      {"root's own node, 0600",
       {0, 0, 0020600, "root"},
       Operator({kUsers}, {kUsers}),
       "It belongs to the group root (mode 0600), which no user should join for a port.\r\n" +
           kUdev},
      {"a dialout node, 0660, the user not in dialout",
       {0, kDialout, 0020660, "dialout"},
       Operator({kUsers}, {kUsers}),
       "Its group dialout may read and write it. Add your user to that group and log in "
       "again:\r\n    sudo usermod -aG dialout $USER"},
      {"a dialout node, the user joined since the session began",
       {0, kDialout, 0020660, "dialout"},
       Operator({kUsers}, {kUsers, kDialout}),
       "You are in its group dialout, but this login session started before you joined it: log "
       "out and in again."},
      {"a dialout node the group may only read",
       {0, kDialout, 0020640, "dialout"},
       Operator({kUsers}, {kUsers}),
       "Its group dialout may not read and write it either (mode 0640), so joining a group "
       "would not help.\r\n" +
           kUdev},
      {"a root-group node the group may write",
       {0, 0, 0020660, "root"},
       Operator({kUsers}, {kUsers}),
       "It belongs to the group root (mode 0660), which no user should join for a port.\r\n" +
           kUdev},
      {"the user's own node without rights",
       {kOperator, kUsers, 0020000, "users"},
       Operator({kUsers}, {kUsers}),
       "It is yours, but its mode 0000 gives you no read and write access, and a chmod lasts "
       "only until the unit is plugged in again.\r\n" +
           kUdev},
      {"a node the user may open now",
       {0, kDialout, 0020660, "dialout"},
       Operator({kUsers, kDialout}, {kUsers, kDialout}, true),
       "Its owner, group and mode (0660) let your user open it now: they may have changed "
       "since, as a udev rule does when the unit is plugged in. Connect again; if it is refused "
       "again, a security module (AppArmor, SELinux) or a sandbox around this program is in the "
       "way."},
  };
  for (const Case& c : cases) {
    // Whole texts are compared, line breaks included, so a new wording of the advice has to be
    // made here as well.
    EXPECT_EQ(PortAccessAdvice("/dev/ttyACM0", c.node, c.user, kTemplate), kFirstLine + c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace ordevan
