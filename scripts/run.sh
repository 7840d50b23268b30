#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on its built-in simulated unit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${ORDEVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
exec "$build/unitsim/ordevan-unitsim" "$@"
