#!/usr/bin/env bash
# Installs every Debian package ZelvarProg needs to build, run and test
# (ping, ip and tracepath are the network tools of the Ethernet settings page;
# qt6-translations-l10n makes the toolkit's own dialogs speak Russian; ccache
# makes rebuilds fast).
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth
  desktop-file-utils appstream groff-base dpkg-dev file
  iputils-ping iproute2 iputils-tracepath
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
