# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (posix threads), the tests
# run under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/windows-test.sh does that and runs the tests in a Wine prefix of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORDEVAN_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex on winpthreads.
set(CMAKE_C_COMPILER ${ORDEVAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORDEVAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORDEVAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORDEVAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the target's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ORDEVAN_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Windows 7 and later: CancelIoEx, SHGetKnownFolderPath.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
# The toolchain's own printf family: the system's C runtime knows no %zu, %lld or %hhx.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# The programs link the toolchain's runtime DLLs (libstdc++, libgcc_s_seh, winpthread); the
# package carries them beside ordevan-cli.exe, and Wine finds them through WINEPATH
# (scripts/windows-test.sh sets it).

# Tests and test discovery run the executables through Wine.
find_program(ORDEVAN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORDEVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORDEVAN_WINE})
endif()
