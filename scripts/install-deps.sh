#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when all of them are present.
set -euo pipefail

packages=(
  build-essential libc6-dev cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
  libcli11-dev nlohmann-json3-dev libinih-dev nettle-dev libsystemd-dev libssl-dev
  clang libclang-rt-14-dev
  xvfb xauth zsh
  binutils srecord
  help2man dpkg-dev man-db desktop-file-utils lintian
  devscripts systemd appstream logrotate
  python3-markdown man2html-base
  g++-mingw-w64-x86-64-posix googletest wine64 unzip
  libsimdjson-dev
  libmosquitto-dev libpq-dev mosquitto mosquitto-clients postgresql openssl chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
