/*
 * Each conversion asks for the length first and then fills a string of exactly that size. Lengths
 * are passed explicitly, so no terminating null is counted.
 */
#include "platform/WideText.h"

#include <windows.h>

#include <climits>

namespace ordevan::platform {

std::wstring Widen(std::string_view utf8) {
  // The system call takes its length as an int and rejects a length of 0.
  if (utf8.empty() || utf8.size() > size_t(INT_MAX)) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                    nullptr, 0);
  // Invalid input already fails the sizing call, so the second call sees only text that passed.
  if (n <= 0) return {};
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(),
                      n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty() || wide.size() > size_t(INT_MAX)) return {};
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  // The length is in bytes: a single euro sign gives an n of 3.
  if (n <= 0) return {};
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace ordevan::platform
