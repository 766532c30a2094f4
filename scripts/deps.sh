#!/usr/bin/env bash
# Installs every Debian 12 package Mirla needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-serialport-dev libgl-dev
  qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcapi20-dev libcapi20-3
  libasound2-dev libasound2-plugins alsa-utils
  libsndfile1-dev libsamplerate0-dev sox libspandsp-dev
  libsodium-dev libsqlite3-dev
  libcups2-dev
  python3 python3-dbfread
  locales
  fonts-liberation2 fonts-dejavu-core poppler-utils
  xvfb xauth openbox x11-utils dbus-daemon libdbus-1-dev
  libxcb1-dev libxcb-keysyms1-dev libfontconfig-dev xdotool xclip
  e2fsprogs util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests of file formats run once under a German locale (decimal comma), so
# that locale must exist. Generated only when it is not there yet.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
