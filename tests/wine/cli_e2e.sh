#!/usr/bin/env bash
# The headless front end for Windows, end to end, under Wine:
#   cli_e2e.sh ORDEVAN-CLI.EXE EXAMPLES-DIR WINE
# with WINEPREFIX set to a prefix of this run's own and ORDEVAN_HOST_UNITSIM naming the
# simulator built for this machine. Each case starts the simulator on a pseudo-terminal, links
# it into the prefix as a COM port (dosdevices/comN), runs ordevan-cli.exe on that port and
# checks the exit code, what the operator is shown and what the simulator received.
set -uo pipefail
cli=$1
examples=$2
wine=$3
if [[ -z "${ORDEVAN_HOST_UNITSIM:-}" || -z "${WINEPREFIX:-}" ]]; then
  echo "skipped: needs ORDEVAN_HOST_UNITSIM and WINEPREFIX (scripts/windows-test.sh sets both)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ordevan-wine-e2e.XXXXXX")
pids=()
links=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for l in "${links[@]}"; do rm -f "$l"; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $case: $*"
  failures=$((failures + 1))
}

# The path as Windows programs see it through Wine's Z: drive.
dos() { printf 'Z:%s' "${1//\//\\}"; }

# start_unit N [SIMULATOR OPTIONS...]: the simulator on a pseudo-terminal linked as COM<N>;
# what it received goes to $work/unitN.log, one frame a line.
start_unit() {
  local n=$1
  shift
  local link=$WINEPREFIX/dosdevices/com$n
  rm -f "$link"
  links+=("$link")
  "$ORDEVAN_HOST_UNITSIM" -v --link "$link" "$@" >"$work/unit$n.path" 2>"$work/unit$n.log" &
  pids+=($!)
  for _ in $(seq 50); do [[ -L "$link" ]] && return 0; sleep 0.1; done
  echo "the simulator did not start" >&2
  exit 1
}

# run_cli N DATA-DIR ARG...: ordevan-cli.exe on COM<N>; its output in $work/out, its exit code
# in $rc.
run_cli() {
  local n=$1 data=$2
  shift 2
  mkdir -p "$data"
  "$wine" "$cli" --no-config --ports "COM$n" --data-dir "$(dos "$data")" "$@" >"$work/out" 2>&1
  rc=$?
}

expect_rc() { [[ $rc -eq $1 ]] || fail "exit code $rc, expected $1"; }
expect_out() { grep -qF -- "$1" "$work/out" || fail "the output lacks: $1"; }
# expect_frames N FRAME...: the frames unit N received after the connect's GETINFO, in order,
# as the simulator names them. It reports them a moment after they came.
expect_frames() {
  local n=$1 want got
  shift
  want=$(printf '%s\n' "$@")
  for _ in $(seq 30); do
    got=$(grep -E '^(packet|block) ' "$work/unit$n.log" | sed 1d)
    [[ "$got" == "$want" ]] && return 0
    sleep 0.1
  done
  fail "the unit received:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}

case="the demo job"
start_unit 11
run_cli 11 "$work/demo" --job "$(dos "$examples/demo.job")"
expect_rc 0
expect_out " * Ordevan is connected *"
expect_out "file checksum: FE00"
expect_out "socket 8: Success"
expect_out "checksum: FE00"
expect_out " * Ordevan is disconnected *"
# The device's settings, the download in two blocks, its settings and the buffer checksum
# remembered after it, program with the counters, verify, and the buffer checksum asked for.
expect_frames 11 "packet SETINFO" "packet GETINFO" "packet DOWNLOAD" "block DOWNLOAD #1" \
  "block DOWNLOAD #2" "packet SETINFO" "packet GETINFO" "packet BUFCHKSUM" "packet PROGRAM" \
  "packet GETCOUNT" "packet VERIFY" "packet BUFCHKSUM"
[[ -f "$work/demo/corvexa.bin" ]] || fail "no image file in the program directory"

case="read buffer and device checksum, with the password from a file"
start_unit 12
printf 'SIMTEST\r\n' >"$work/password"
# The file opened twice: the second File Open puts its image where the first one's is held.
run_cli 12 "$work/readback" --password-file "$(dos "$work/password")" connect device S3F94C8 \
  open "$(dos "$examples/demo.hex")" open "$(dos "$examples/demo.hex")" download \
  device-checksum read-buffer
expect_rc 0
expect_out "checksum: FE00"
if [[ -f "$work/readback/corvexa.hex" ]]; then
  # What came back is the image that went out, byte for byte.
  srec_cat "$work/readback/corvexa.hex" -intel -crop 0 0x400 -o "$work/back.bin" -binary &&
    srec_cat "$examples/demo.hex" -intel -crop 0 0x400 -fill 0xFF 0 0x400 -o "$work/sent.bin" \
      -binary && cmp -s "$work/back.bin" "$work/sent.bin" ||
    fail "the buffer read back differs from the image downloaded"
else
  fail "read-buffer left no corvexa.hex"
fi

case="failed sockets"
start_unit 13 --fault "VERIFY:mask=0x24"
run_cli 13 "$work/sockets" connect device S3F94C8 open "$(dos "$examples/demo.hex")" download \
  verify
expect_rc 3
expect_out "socket 3: Fail"
expect_out "socket 6: Fail"
expect_out "socket 5: Success"

case="the unit gone in the middle of a download"
start_unit 16 --fault "DOWNLOAD:hangup-block=1"
run_cli 16 "$work/hangup" connect device S3F94C8 open "$(dos "$examples/demo.hex")" download \
  verify
expect_rc 1
expect_out "download failed: the line hung up"
grep -qF "verify" "$work/out" && fail "a step ran after the failed download"

case="a station of two cycles"
start_unit 17
run_cli 17 "$work/station" station --cycles 2 --job "$(dos "$examples/demo.job")"
expect_rc 0
expect_out "cycle 2: PASS: all 8 sockets passed"
cycles=$(grep -c '"record":"cycle"' "$work/station/cycles.jsonl" 2>/dev/null)
[[ "$cycles" == 2 ]] || fail "$cycles cycle records, expected 2"
# The yield of its records, a table of numbers the program formats itself.
"$wine" "$cli" stats "$(dos "$work/station/cycles.jsonl")" >"$work/out" 2>&1
rc=$?
expect_rc 0
expect_out "       8       2       2       0  100.0%"
expect_out "2 records (2 of them station cycles)"
# Without a control socket only --cycles gives a station its trigger.
run_cli 17 "$work/station" station --job "$(dos "$examples/demo.job")"
expect_rc 2
expect_out "runs with --cycles N and without --control"

case="no unit answering"
python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
sys.stdout.close()
time.sleep(120)' "$WINEPREFIX/dosdevices/com14" &
pids+=($!)
links+=("$WINEPREFIX/dosdevices/com14")
for _ in $(seq 50); do [[ -L "$WINEPREFIX/dosdevices/com14" ]] && break; sleep 0.1; done
run_cli 14 "$work/silent" connect device S3F94C8
expect_rc 1
expect_out "no unit answered on any port"

case="no such port"
run_cli 15 "$work/missing" connect
expect_rc 1
expect_out "no unit answered on any port"

if [[ $failures -gt 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every case passed"
