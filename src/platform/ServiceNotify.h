#pragma once
// The service manager's notification: what a station started as a service (systemd's
// Type=notify) tells it about its readiness and state. Nothing happens where no manager asked
// for it (no NOTIFY_SOCKET), nor on Windows.
#include <string>

namespace ordevan::platform {

// `message` holds "KEY=value" lines, such as "READY=1\nSTATUS=ready". False only when a
// manager listens and the message did not reach it.
bool NotifyServiceManager(const std::string& message);

}  // namespace ordevan::platform
