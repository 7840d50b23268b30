/*
 * Asks for this process's memory counters and rounds the working set down to whole KiB: 10000
 * bytes give 9.
 */
#include <windows.h>
#include <psapi.h>

#include "platform/ProcessMemory.h"

namespace ordevan::platform {

long ResidentKib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return long(counters.WorkingSetSize / 1024);
}

}  // namespace ordevan::platform
