/*
 * Answers with errno, the system's error text, the process id and random bytes.
 */
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/System.h"

namespace ordevan::platform {

int LastSystemError() { return errno; }

std::string SystemErrorText(int code) { return std::system_category().message(code); }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

bool RandomBytes(void* out, std::size_t count) {
  auto* at = static_cast<unsigned char*>(out);
  while (count > 0) {
    const ssize_t n = ::getrandom(at, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // getrandom may give fewer bytes than asked, so the loop goes on behind those already filled;
    // a count of 0 succeeds at once.
    at += n;
    count -= std::size_t(n);
  }
  return true;
}

}  // namespace ordevan::platform
