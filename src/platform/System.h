#pragma once
// The little the core asks of the process and of the system's error reports.
#include <cstddef>
#include <string>

namespace ordevan::platform {

// The system's last error code of this thread: errno on POSIX, GetLastError on Windows.
int LastSystemError();
// The system's own text for such a code, in UTF-8 and without a trailing line end.
std::string SystemErrorText(int code);
// This process's id.
unsigned long ProcessId();
// Fills `out` from the system's random source (getrandom, BCryptGenRandom). False when the
// system gave none.
bool RandomBytes(void* out, std::size_t count);

}  // namespace ordevan::platform
