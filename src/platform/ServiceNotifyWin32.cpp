#include "platform/ServiceNotify.h"

namespace ordevan::platform {

// A Windows service would speak the service control manager's protocol instead; a station
// there runs in a console.
bool NotifyServiceManager(const std::string&) { return true; }

}  // namespace ordevan::platform
