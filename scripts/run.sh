#!/usr/bin/env bash
# Installs what is needed, builds, and starts the console on its built-in simulated unit:
# the window where there is a display, otherwise the headless front end running the demo job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${ORDEVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x "$build/src/window/ordevan" ]]; then
  exec "$build/src/window/ordevan" --simulate "$@"
fi
echo "No display here: running the demo job with the headless front end instead." >&2
echo "  $build/src/cli/ordevan-cli --simulate --job examples/demo.job" >&2
exec "$build/src/cli/ordevan-cli" --simulate --data-dir "$(mktemp -d)" --job examples/demo.job "$@"
