#pragma once
// Text is UTF-8 everywhere in the program; the Windows calls take UTF-16. These convert at
// that edge, and only there.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace ordevan::platform {

// Empty when `utf8` is empty or not valid UTF-8: no call is made with a mangled name.
std::wstring Widen(std::string_view utf8);
// Empty when `wide` is empty or not valid UTF-16.
std::string Narrow(std::wstring_view wide);

}  // namespace ordevan::platform
#endif
