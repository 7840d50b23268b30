#!/usr/bin/env bash
# Cross-builds the Windows target in build-win/ with MinGW-w64 and runs its tests under Wine:
#   1. a Wine prefix of its own in a temporary folder (no display needed), removed at the end;
#   2. the configure and build with cmake/mingw-w64-x86_64.cmake;
#   3. the native helper that gives the serial-port tests a pseudo-terminal as a COM port, and
#      the simulator for this machine, which the end-to-end test links in as COM ports;
#   4. every Windows test through CTest, then the console tests again on a terminal of their
#      own (a Windows console needs one);
#   5. the ZIP package (CPack), unpacked and its program run without the toolchain's DLLs: its
#      DLLs stripped, its help describing Windows.
# Extra arguments go to ctest (for example -L link).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

started=$(date +%s)
build=${ORDEVAN_WIN_BUILD_DIR:-build-win}
jobs=${ORDEVAN_JOBS:-$(nproc)}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ordevan-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer: the tests need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "== Wine prefix"
# One server for the whole run instead of one per test.
# Its dumps of its own state (on some processes' ends) are of no use here.
"$wineserver" -p >/dev/null 2>&1
"$wine" wineboot -i >/dev/null 2>&1

# The toolchain's runtime DLLs, for the programs run from the build tree.
runtime_path=
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  dir=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")
  runtime_path+="${runtime_path:+;}Z:${dir//\//\\}"
done
export WINEPATH=$runtime_path

echo "== Windows build"
# Optimised lightly and without debug information: the build is most of the stage's time, and
# a console that waits on a serial line gains nothing from more.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG"
mkdir -p "$build/host"
# The build machine's programs, beside the cross build.
c++ -std=c++20 -O1 -pthread -I. -DORDEVAN_VERSION='"host"' -o "$build/host/ordevan-unitsim" \
  unitsim/main.cpp unitsim/Faults.cpp unitsim/Protocol.cpp unitsim/UnitSim.cpp &
host_build=$!
cmake --build "$build" -j "$jobs"
c++ -std=c++20 -O1 -Wall -Wextra -o "$build/host/ordevan-line-peer" \
  tests/support/wine/LinePeerHelper.cpp -lutil
wait "$host_build"
ORDEVAN_LINE_PEER=$(realpath "$build/host/ordevan-line-peer")
ORDEVAN_HOST_UNITSIM=$(realpath "$build/host/ordevan-unitsim")
export ORDEVAN_LINE_PEER ORDEVAN_HOST_UNITSIM

echo "== Windows tests under Wine"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
ORDEVAN_CONSOLE_TESTS=1 script -qec \
  "'$wine' '$build/tests/platform/test_platform.exe' --gtest_filter='ConsoleEcho.*'" \
  /dev/null </dev/null >"$build/console-tests.log" 2>&1 || {
  cat "$build/console-tests.log"
  echo "the console tests failed on their terminal" >&2
  exit 1
}

echo "== Windows package"
# The ZIP alone must carry what the program needs: unpacked into a folder of its own and run
# without the toolchain's DLLs on the path.
rm -f "$build"/ordevan-*-win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
package=$(ls "$build"/ordevan-*-win64.zip)
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/ordevan-zip.XXXXXX")
trap 'cleanup; rm -rf "$unpacked"' EXIT
unzip -q "$package" -d "$unpacked"
top=$(ls -d "$unpacked"/ordevan-*-win64)
for f in ordevan-cli.exe libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll README.md \
  examples/demo.job examples/demo.hex; do
  [[ -f "$top/$f" ]] || { echo "the package lacks $f" >&2; exit 1; }
done
# The toolchain's DLLs go in stripped.
for dll in "$top"/*.dll; do
  if x86_64-w64-mingw32-objdump -h "$dll" | grep -q '\.debug_'; then
    echo "the package's $(basename "$dll") is not stripped" >&2
    exit 1
  fi
done
WINEPATH= "$wine" "$top/ordevan-cli.exe" --version
# Its help describes this system, not Linux.
WINEPATH= "$wine" "$top/ordevan-cli.exe" --help >"$build/package-help.txt" 2>&1
for text in "COM1 to COM20" '%APPDATA%\Ordevan\ordevan.conf' '%LOCALAPPDATA%\Ordevan' \
  "no control socket"; do
  grep -qF "$text" "$build/package-help.txt" || { echo "the help lacks: $text" >&2; exit 1; }
done
for text in /dev/tty XDG_ '~/.config' SIGHUP /etc/ordevan; do
  if grep -qF "$text" "$build/package-help.txt"; then
    echo "the help on Windows speaks of $text" >&2
    exit 1
  fi
done
WINEPATH= "$wine" "$top/ordevan-cli.exe" --no-config --dry-run \
  --job "Z:${top//\//\\}\\examples\\demo.job" >"$build/package-dry-run.log" 2>&1 || {
  cat "$build/package-dry-run.log"
  echo "the packaged program failed its dry run" >&2
  exit 1
}
echo "$(basename "$package"): $(unzip -Z1 "$package" | wc -l) files"

echo "== Windows stage: $(($(date +%s) - started)) s"
