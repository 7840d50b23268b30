#pragma once
// The printf dialect a format attribute checks against: MinGW's C99 printf family where the
// build uses it (its %zu and %lld), the system's printf elsewhere.
#include <cstdio>

#ifdef __MINGW_PRINTF_FORMAT
#define ORDEVAN_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define ORDEVAN_PRINTF_FORMAT printf
#endif
