/*
 * Thin wrappers over errno, the system error category and getpid; errno holds only until another
 * call changes it.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/System.h"

namespace ordevan::platform {

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) { return std::system_category().message(code); }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace ordevan::platform
