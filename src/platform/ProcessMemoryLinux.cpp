/*
 * Scans the process's status text for its VmRSS line; an unreadable file ends in -1 too.
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ProcessMemory.h"

namespace ordevan::platform {

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace ordevan::platform
