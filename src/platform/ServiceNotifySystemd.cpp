#include <systemd/sd-daemon.h>

#include "platform/ServiceNotify.h"

namespace ordevan::platform {

bool NotifyServiceManager(const std::string& message) {
  // The variable stays: every later state goes to the same manager.
  return sd_notify(0, message.c_str()) >= 0;
}

}  // namespace ordevan::platform
