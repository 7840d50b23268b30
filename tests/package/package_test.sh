#!/usr/bin/env bash
# Builds the three Debian packages (ordevan-cli, ordevan, ordevan-unitsim) from a finished
# packaged build (Release: hardened by dpkg-buildflags), unpacks them into a scratch root and
# checks what they install from there: the split and its dependencies, the versions, the
# headless demo job on the simulated unit, the desktop entry and its AppStream metadata, the
# manual pages and the HTML manual, the completion of both shells, the hardening of the
# binaries, the service units (systemd-analyze verify), logrotate's file, the conffiles and
# lintian.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

cd "$build"
rm -f ordevan_*.deb ordevan-cli_*.deb ordevan-unitsim_*.deb
cpack -G DEB >/dev/null 2>&1
cli_deb=$(ls ordevan-cli_*_amd64.deb)
sim_deb=$(ls ordevan-unitsim_*_amd64.deb)
window_deb=$(ls ordevan_*_amd64.deb 2>/dev/null || true)
debs=("$cli_deb" "$sim_deb" ${window_deb:+"$window_deb"})
echo "packages: ${debs[*]}"
version=$(dpkg-deb -f "$cli_deb" Version)
root=$scratch/root
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done

# The headless station installs no Qt; the window takes the shared files from ordevan-cli.
if dpkg-deb -f "$cli_deb" Depends | grep -qi qt; then
  fail "ordevan-cli depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)"
fi
if [[ -n "$window_deb" ]]; then
  dpkg-deb -f "$window_deb" Depends | grep -qF "ordevan-cli (= $version)" ||
    fail "ordevan does not depend on ordevan-cli $version"
fi
# No file in two packages (dpkg would refuse the second).
shared=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}'; done |
  sort | uniq -d)
[[ -z "$shared" ]] || fail "files in more than one package: $shared"
[[ "$(dpkg-deb -f "$cli_deb" Conffiles 2>/dev/null; dpkg-deb -I "$cli_deb" conffiles)" == \
  *"/etc/ordevan/ordevan.conf"*"/etc/logrotate.d/ordevan"* ]] || fail "the conffiles are not marked"

"$root/usr/bin/ordevan-cli" --version
"$root/usr/bin/ordevan-unitsim" --help >/dev/null
if [[ -x "$root/usr/bin/ordevan" ]]; then
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/ordevan" --version
  desktop-file-validate "$root/usr/share/applications/ordevan.desktop"
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.ordevan.console.metainfo.xml"
  for size in 16 32 48 64 128 256; do
    test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/ordevan.png"
  done
  # The manual the window opens offline, where the installed program looks for it.
  for page in index ordevan.1 ordevan-cli.1 ordevan-unitsim.1 ordevan.conf.5 ordevan-job.5 \
      ordevan-json.5; do
    test -s "$root/usr/share/doc/ordevan/manual/$page.html" || fail "no manual page $page.html"
  done
  test -s "$root/usr/share/doc/ordevan/manual/docs/main-window.png"
fi

mkdir -p "$scratch/data"
# From another directory: the job finds its data file beside itself.
(cd "$scratch" &&
  "$root/usr/bin/ordevan-cli" --no-config --simulate --data-dir "$scratch/data" \
    --job "$root/usr/share/doc/ordevan-cli/examples/demo.job" >"$scratch/demo.log")
grep -q "^Success!!$" "$scratch/demo.log"
grep -q "^ \* Ordevan is disconnected \*$" "$scratch/demo.log"

test -s "$root/usr/share/ordevan/60-ordevan.rules.in"
grep -q 'TAG+="systemd"' "$root/usr/share/ordevan/60-ordevan.rules.in"
completion=$root/usr/share/bash-completion/completions/ordevan-cli
bash --norc -c 'source "$1" && COMP_WORDS=(ordevan-cli down) COMP_CWORD=1 && _ordevan_cli &&
  [[ "${COMPREPLY[*]}" == "download download-fpga" ]]' _ "$completion"
# zsh finds its script where the package puts it.
[[ "$(zsh -f -c 'fpath=("$1" $fpath) && autoload -U compinit && compinit -u -d "$2" &&
  print -r -- "${_comps[ordevan-cli]}"' _ "$root/usr/share/zsh/vendor-completions" \
  "$scratch/zcompdump")" == "_ordevan-cli" ]] || fail "zsh does not find the completion"

# Each page is titled after its own program, from its --version, and has the sections a
# manual page has; the option parser's own notation stays out of them.
for prog in ordevan-cli ordevan-unitsim ${window_deb:+ordevan}; do
  page=$(zcat "$root/usr/share/man/man1/$prog.1.gz")
  grep -q "^\.TH ${prog^^} " <<<"$page" || fail "$prog.1 is not titled $prog"
  for section in 'EXIT STATUS' FILES ENVIRONMENT 'SEE ALSO'; do
    grep -qE "^\.SH \"?$section\"?$" <<<"$page" || fail "$prog.1 has no $section"
  done
  if grep -nE '\{false\}|\{true\}|Excludes:|Needs:|:UINT|:INT|:NONNEGATIVE|TEXT:' <<<"$page"; then
    fail "$prog.1 shows the option parser's notation"
  fi
done
for format in ordevan.conf ordevan-job ordevan-json; do
  page=$(zcat "$root/usr/share/man/man5/$format.5.gz")
  for section in FILES 'SEE ALSO'; do
    grep -qE "^\.SH \"?$section\"?$" <<<"$page" || fail "$format.5 has no $section"
  done
done
# Every key the program takes is in ordevan.conf(5).
for key in $("$root/usr/bin/ordevan-cli" --help | sed -n 's/^  \([a-z-]*\) (ORDEVAN_[A-Z_]*) .*/\1/p'); do
  zcat "$root/usr/share/man/man5/ordevan.conf.5.gz" | grep -q "^\.BR $key " ||
    fail "ordevan.conf(5) does not describe the key $key"
done
for page in "$root"/usr/share/man/man[15]/*.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$warnings" ]] || fail "manual page $page: $warnings"
done

# The hardening of the packaged build (dpkg-buildflags): PIE, stack protector, FORTIFY_SOURCE,
# RELRO and bind-now. Debian 12's flags bring no control-flow protection (stack-clash
# protection shows as unknown, which passes).
for prog in ordevan-cli ordevan-unitsim ${window_deb:+ordevan}; do
  hardening-check --nocfprotection "$root/usr/bin/$prog" ||
    fail "$prog is not hardened (build with -DCMAKE_BUILD_TYPE=Release, or -DORDEVAN_DPKG_BUILDFLAGS=ON)"
done

# The service units, as systemd would load them from the scratch root: every warning fails.
units=$root/usr/lib/systemd/system
test -s "$units/ordevan-station@.service" && test -s "$units/ordevan-line@.service"
test -s "$units/ordevan-publish@.service"
test -s "$root/usr/lib/sysusers.d/ordevan.conf"
# What the units order themselves after: the system's own targets and slices.
mkdir -p "$root/lib/systemd/system"
cp /lib/systemd/system/*.target /lib/systemd/system/*.slice "$root/lib/systemd/system/"
verified=$(systemd-analyze verify --man=no --root="$root" ordevan-station@line3.service \
  ordevan-line@line3.service ordevan-publish@line3.service 2>&1) ||
  fail "systemd-analyze verify: $verified"
[[ -z "$verified" ]] || fail "systemd-analyze verify: $verified"
grep -q "^Type=notify$" "$units/ordevan-station@.service"
# The station stays off the network; its publisher has the network and no devices.
grep -q "^PrivateNetwork=yes$" "$units/ordevan-station@.service"
grep -q "^PrivateDevices=yes$" "$units/ordevan-publish@.service"
! grep -q "^PrivateNetwork=yes$" "$units/ordevan-publish@.service" ||
  fail "the publishing service has no network"

# logrotate reads the file (debug mode: nothing is rotated, no signal sent). Where the services'
# account does not exist, as on a build machine, it is checked as root's.
rotate=$root/etc/logrotate.d/ordevan
if ! getent passwd ordevan >/dev/null; then
  sed 's/^    su ordevan ordevan$/    su root root/' "$rotate" >"$scratch/logrotate.conf"
  rotate=$scratch/logrotate.conf
fi
rotated=$(logrotate -d -s "$scratch/logrotate.state" "$rotate" 2>&1)
if grep -i "error" <<<"$rotated"; then
  fail "logrotate does not take $rotate"
fi
grep -q "^#ports = " "$root/etc/ordevan/ordevan.conf"
# The commented file sets nothing, and is taken.
"$root/usr/bin/ordevan-cli" --config "$root/etc/ordevan/ordevan.conf" --dry-run connect >/dev/null

lintian --fail-on error,warning "${debs[@]}"
echo "package test passed"
