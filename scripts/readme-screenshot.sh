#!/bin/sh
# The README's picture of the window: the real program on a virtual X server, connected to its
# simulated unit, after a Verify in which sockets 3 and 6 failed.
#   scripts/readme-screenshot.sh [PROGRAM]   (default: build/src/window/ordevan)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$here/build/src/window/ordevan"}
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is needed (Debian: xvfb)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
XDG_CONFIG_HOME="$dir" xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb \
  "$program" --simulate --connect --simulate-fault VERIFY:mask=0x24 --press 32772 \
  --data-dir "$dir" --screenshot "$dir/window.png" --quit-after-screenshot --quit-after-ms 60000
cp "$dir/window.png" "$here/docs/main-window.png"
echo "docs/main-window.png written"
