#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build, then the
# ThreadSanitizer build of the link and end-to-end tests, then the fuzz smoke runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
build=${ORDEVAN_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE fuzz-smoke

# The ring and the watch thread share memory without a lock: check them under TSan.
cmake -S . -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDEVAN_SANITIZE=thread \
  -DORDEVAN_GUI=OFF -DORDEVAN_BENCH=OFF
cmake --build "$build-tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build-tsan" --output-on-failure -j "$jobs" -L 'link|e2e'

# Fuzz targets build with clang's libFuzzer under ASan and UBSan.
if compgen -G "fuzz/*/CMakeLists.txt" >/dev/null; then
  cmake -S . -B "$build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DORDEVAN_FUZZ=ON -DORDEVAN_SANITIZE=address \
    -DORDEVAN_GUI=OFF -DORDEVAN_BENCH=OFF -DORDEVAN_TESTS=OFF
  cmake --build "$build-fuzz" -j "$jobs"
  ctest --test-dir "$build-fuzz" --output-on-failure -j "$jobs" -L fuzz-smoke
fi
