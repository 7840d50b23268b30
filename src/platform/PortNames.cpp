/*
 * Builds the fixed scan list from name patterns alone; no port is opened or checked, so a listed
 * name may not exist.
 */
#include "platform/PortNames.h"

namespace ordevan::platform {

std::vector<std::string> DefaultPortNames() {
  std::vector<std::string> ports;
#ifdef _WIN32
  for (int i = 1; i <= 20; ++i) ports.push_back("COM" + std::to_string(i));
#else
  for (int i = 0; i < 10; ++i) ports.push_back("/dev/ttyACM" + std::to_string(i));
  for (int i = 0; i < 10; ++i) ports.push_back("/dev/ttyUSB" + std::to_string(i));
#endif
  return ports;
}

}  // namespace ordevan::platform
