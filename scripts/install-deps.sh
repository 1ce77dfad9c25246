#!/usr/bin/env bash
# Installs every Debian package that building, running and testing KORVESTAN needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev libsdl2-dev libx11-dev
  hershey-fonts-data fonts-spleen xfonts-base
  xvfb xdotool xauth
  # the terminal device's tests: real terminals, window grabs, and cells read back in-process
  xterm kitty tmux libvterm-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
