#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch root and runs
# what it installed from there: the versions, the headless demo job on the simulated unit,
# the desktop entry, the manual pages and the HTML manual, and lintian's errors.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
rm -f ordevan_*.deb
cpack -G DEB >/dev/null 2>&1
deb=$(ls ordevan_*_amd64.deb)
echo "package: $deb"
dpkg -x "$deb" "$scratch/root"
root=$scratch/root

"$root/usr/bin/ordevan-cli" --version
"$root/usr/bin/ordevan-unitsim" --help >/dev/null
if [[ -x "$root/usr/bin/ordevan" ]]; then
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/ordevan" --version
  desktop-file-validate "$root/usr/share/applications/ordevan.desktop"
  for size in 16 32 48 64 128 256; do
    test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/ordevan.png"
  done
  # The manual the window opens offline, where the installed program looks for it.
  for page in index ordevan.1 ordevan-cli.1 ordevan-unitsim.1; do
    test -s "$root/usr/share/doc/ordevan/manual/$page.html"
  done
  test -s "$root/usr/share/doc/ordevan/manual/docs/main-window.png"
fi

mkdir -p "$scratch/data"
# From another directory: the job finds its data file beside itself.
(cd "$scratch" &&
  "$root/usr/bin/ordevan-cli" --no-config --simulate --data-dir "$scratch/data" \
    --job "$root/usr/share/doc/ordevan/examples/demo.job" >"$scratch/demo.log")
grep -q "^Success!!$" "$scratch/demo.log"
grep -q "^ \* Ordevan is disconnected \*$" "$scratch/demo.log"

test -s "$root/usr/share/ordevan/60-ordevan.rules.in"
completion=$root/usr/share/bash-completion/completions/ordevan-cli
bash --norc -c 'source "$1" && COMP_WORDS=(ordevan-cli down) COMP_CWORD=1 && _ordevan_cli &&
  [[ "${COMPREPLY[*]}" == "download download-fpga" ]]' _ "$completion"

# Each page is titled after its own program, from its --version.
for prog in ordevan-cli ordevan-unitsim; do
  zcat "$root/usr/share/man/man1/$prog.1.gz" | grep -q "^\.TH ${prog^^} "
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  if [[ -n "$warnings" ]]; then
    echo "manual page $page: $warnings" >&2
    exit 1
  fi
done

lintian --fail-on error "$deb"
echo "package test passed"
