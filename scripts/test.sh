#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the normal build of the programs and benchmarks (hardened by dpkg-buildflags), and the
#      three Debian packages built from it and tried from a scratch root
#      (tests/package/package_test.sh);
#   2. the whole suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer;
#   3. the link, end-to-end and headless suites under ThreadSanitizer (among them the headless
#      progress bar drawn on a pseudo-terminal while the port's watch thread reports);
#   4. the fuzz targets for a short smoke run each;
#   5. the Windows cross build and its tests under Wine (scripts/windows-test.sh).
# Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
# Most of the end-to-end tests wait on a unit's replies and pauses rather than compute, so the
# tests run more at a time than there are processors.
test_jobs=$((jobs * 3))
build=${ORDEVAN_BUILD_DIR:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
started=$SECONDS
stage() { echo "== $1 (at $((SECONDS - started)) s)"; }

# The suite is built once, with the sanitizers: a second build of it without them would cost
# as much again and find nothing they do not. Release, without debug information, is the
# quickest build of the programs.
stage "normal build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDEVAN_TESTS=OFF
cmake --build "$build" -j "$jobs"
tests/package/package_test.sh "$build"

stage "AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer"
cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDEVAN_SANITIZE=address \
  -DORDEVAN_BENCH=OFF
cmake --build "$build-asan" -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$build-asan" --output-on-failure -j "$test_jobs"

stage "ThreadSanitizer"
cmake -S . -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDEVAN_SANITIZE=thread \
  -DORDEVAN_GUI=OFF -DORDEVAN_BENCH=OFF
cmake --build "$build-tsan" -j "$jobs" --target threaded_suite
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build-tsan" --output-on-failure -j "$((jobs * 2))" -L 'link|e2e|cli'

stage "fuzz smoke"
cmake -S . -B "$build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DORDEVAN_FUZZ=ON -DORDEVAN_SANITIZE=address \
  -DORDEVAN_GUI=OFF -DORDEVAN_BENCH=OFF -DORDEVAN_TESTS=OFF
cmake --build "$build-fuzz" -j "$jobs" --target fuzz_targets
ctest --test-dir "$build-fuzz" --output-on-failure -j "$jobs" -L fuzz-smoke

stage "Windows"
ORDEVAN_JOBS=$jobs scripts/windows-test.sh
stage "done"
