#!/bin/sh
# The README's pictures of the window: the real program on a virtual X server, connected to its
# simulated unit: after a Verify in which sockets 3 and 6 failed, and in production mode after
# one key's cycle in which sockets 3 and 6 failed Program and socket 8 was marked empty.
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

# Production mode: the demo job beside its image, recorded there, not in examples/.
mkdir -p "$dir/line" "$dir/production"
cp "$here/examples/demo.job" "$here/examples/demo.hex" "$dir/line/"
# Socket 8 holds no part this shift: the mode comes back with it marked, as a restart does.
job=$(cd "$dir/line" && pwd)/demo.job
sha=$(sha256sum "$job" | cut -d' ' -f1)
cat > "$dir/production/ProductionMode.json" <<JSON
{"job":"$job","job_sha256":"$sha","operator":"ana","lot":"L-2024-17","empty_sockets":[8]}
JSON
XDG_CONFIG_HOME="$dir" xvfb-run -a -s '-screen 0 1920x1080x24' env QT_QPA_PLATFORM=xcb \
  "$program" --simulate --simulate-fault PROGRAM:mask=0x24 --press 32983 \
  --data-dir "$dir/production" --screenshot "$dir/production.png" --quit-after-screenshot \
  --quit-after-ms 60000
cp "$dir/production.png" "$here/docs/production-mode.png"
echo "docs/production-mode.png written"
