/*
 * Gives the empty result for every port without asking the system.
 */
#include "platform/PortPermissions.h"

namespace ordevan::platform {

std::optional<PortPermissions> ReadPortPermissions(const std::string&) { return std::nullopt; }

}  // namespace ordevan::platform
