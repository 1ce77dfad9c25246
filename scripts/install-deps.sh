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
  # the window under Wayland: libdecor's plugin draws its frame where the compositor
  # leaves that to the program; headless compositors (cage needs Xwayland), keys, screenshots
  libdecor-0-plugin-1-cairo sway cage xwayland wtype grim
  # the terminal device's tests: real terminals, window grabs, and cells read back in-process
  xterm kitty tmux libvterm-dev
  # the install tests: the Debian package, the manual page and the desktop entry checked
  lintian desktop-file-utils man-db
  # fuzz targets (libFuzzer is in clang's runtime package) and the static checks
  libclang-rt-14-dev clang-tidy
)
# "web": also the browser build and its tests (a compiler to WebAssembly and the
# three browser engines, large enough to be left out of the everyday build; WebKit's
# driver brings its MiniBrowser).
if [ "${1:-}" = web ]; then
  packages+=(emscripten chromium firefox-esr webkit2gtk-driver python3)
  # Node may come from elsewhere than Debian; only a missing one is installed.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# Another install on the machine may hold the lock for a while.
$sudo apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
