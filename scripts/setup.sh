#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping what is there.
# With --package also what building the Debian package and its clean-root
# install test need; with --windows also what the Windows build needs: the
# MinGW-w64 cross compiler (posix threads), Wine to run its tests, NSIS and
# zip for its installer and zip file, googletest's sources to cross-build,
# and what unpacking and cross-building Debian's libsodium source takes.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libgl-dev            # Qt 6 Widgets, Network, Test
  qt6-tools-dev qt6-l10n-tools      # lupdate and lrelease for the English texts
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev          # libFuzzer for the fuzz preset
  clang-format clang-tidy           # the layout and the engine's checks
  xvfb xauth imagemagick            # screenshots and tests under a real X server
  openbox                           # a real window manager for the desktop tests
  x11-utils x11-xserver-utils       # xwininfo, xrandr: what the desktop tests see and two monitors
  xdotool                           # the desktop tests click in other programs' windows
  fonts-ipafont-gothic              # Japanese texts instead of boxes
  picocom socat                     # serial tests: another program on the port, a network serial link
  dbus at-spi2-core                 # the accessibility bus the screen-reader tests run on
  sway xwayland qt6-wayland         # a headless Wayland session with XWayland, and Qt's native Wayland
  ser2net                           # an RFC 2217 network serial server on loopback for the network port tests
  libboost-dev libsodium-dev        # KolvenWeb: Boost.Beast/Asio (header only) and Argon2id password hashes
  libssl-dev openssl                # KolvenWeb's HTTPS (OpenSSL); the tests make their certificate with openssl
  chromium                          # the browser panel's tests in a real headless browser
  scdoc man-db                      # the manual pages: written in scdoc, rendered by man in the tests
  desktop-file-utils appstream      # the desktop entry's and the AppStream metadata's validators
)
for option in "$@"; do
  case "$option" in
    --package) packages+=(dpkg-dev debhelper lintian debootstrap) ;;
    --windows)
      packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis zip googletest)
      packages+=(dpkg-dev autoconf automake libtool)  # libsodium for Windows from Debian's source
      ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
