#!/bin/sh
# The real program on a virtual X server: it starts, connects to the simulated unit, logs the
# connection and ends cleanly.
program="$1"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not found: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
# It ends once it has shown the connection (the screenshot is taken after that), however slow
# the machine; the long limit only keeps a broken build from hanging.
# Its own profile, so no window size kept elsewhere comes in and none is left behind.
XDG_CONFIG_HOME="$dir" xvfb-run -a "$program" --simulate --connect --data-dir "$dir" --log-file "$dir/log" \
  --screenshot "$dir/window.png" --quit-after-screenshot --quit-after-ms 60000
status=$?
if [ "$status" -ne 0 ]; then
  echo "program ended with status $status"
  exit 1
fi
if ! grep -q ' \* Ordevan is connected \*' "$dir/log"; then
  echo "no connection in the log:"
  cat "$dir/log"
  exit 1
fi
echo "started, connected and closed"
