#!/usr/bin/env bash
# Installs the Debian packages that KORVESTAN needs for one purpose:
#   install-deps.sh run    building and running the program (make run, make install)
#   install-deps.sh test   that, and every tool the tests, benchmarks and checks use
#   install-deps.sh web       building and serving the browser version (make web, make web-run)
#   install-deps.sh web-test  that, and the three browsers its tests and benchmark drive
# Safe to run again: packages already present are left alone.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libsdl2-dev libx11-dev libfreetype-dev
  # the time-lapse's GIF encoder
  libgif-dev
  hershey-fonts-data fonts-spleen xfonts-base
  # the window's frame under Wayland where the compositor leaves that to the program
  libdecor-0-plugin-1-cairo
)
test_packages=(
  clang libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool xauth x11-utils
  # a window manager that frames the window, for the window's size and full-screen tests
  openbox
  # headless Wayland compositors (cage needs Xwayland), keys, screenshots
  sway cage xwayland wtype grim
  # a compositor whose headless backend offers no keyboard, for the window's refusal there
  weston
  # the terminal device's tests: real terminals, window grabs, and cells read back in-process
  xterm kitty konsole mlterm tmux screen libvterm-dev
  # the install tests: the Debian package, the manual page, the desktop entry and the
  # software centres' metainfo checked
  lintian desktop-file-utils man-db appstream
  # the installed MIME type, looked up as a file manager does
  shared-mime-info libglib2.0-bin libxml2-utils
  # the time-lapse benchmark's yardstick: the same GIF made as small as it makes it
  gifsicle
  # fuzz targets (libFuzzer is in clang's runtime package) and the static checks
  libclang-rt-14-dev clang-tidy
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  # The browser build: a compiler to WebAssembly, Node for the site's maker and Python
  # to serve it; the native build makes the page's data files, so its packages come too.
  web | web-test)
    packages=("${run_packages[@]}" emscripten python3)
    # Node may come from elsewhere than Debian; only a missing one is installed.
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
    # The page's tests and benchmark drive the three browser engines, about 600 MB that
    # building and serving the page never use (WebKit's driver brings its MiniBrowser).
    if [ "$1" = web-test ]; then packages+=(chromium firefox-esr webkit2gtk-driver); fi
    ;;
  *)
    echo "usage: $0 run|test|web|web-test" >&2
    exit 2
    ;;
esac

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
