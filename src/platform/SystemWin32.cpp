/*
 * Wraps the Win32 calls for the last error, its text, the process id and random bytes.
 */
#include <windows.h>
#include <bcrypt.h>

#ifndef BCRYPT_SUCCESS
#define BCRYPT_SUCCESS(Status) (((NTSTATUS) (Status)) >= 0)
#endif

#include <string>

#include "platform/System.h"
#include "platform/WideText.h"

namespace ordevan::platform {

int LastSystemError() { return int(GetLastError()); }

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system allocated this text, so it is copied before LocalFree releases it.
  std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line end: "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  std::string utf8 = Narrow(wide);
  return utf8.empty() ? "error " + std::to_string(code) : utf8;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool RandomBytes(void* out, std::size_t count) {
  auto* at = static_cast<unsigned char*>(out);
  while (count > 0) {
    // The call takes a 32-bit length, so a large request goes in chunks of at most 256 MiB: 600
    // MiB is filled as 256, 256 and 88.
    const ULONG chunk = count > 0x10000000 ? 0x10000000 : ULONG(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, at, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    at += chunk;
    count -= chunk;
  }
  return true;
}

}  // namespace ordevan::platform
