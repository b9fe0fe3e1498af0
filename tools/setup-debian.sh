#!/bin/sh
# Installs what WinKRV needs to build, run and test on Debian 12.
set -e
PACKAGES="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libpng-dev libjpeg-dev libjpeg-turbo-progs mate-backgrounds
  xvfb xauth xdotool openbox fluxbox twm x11-utils imagemagick appstream desktop-file-utils
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14 valgrind perl python3 man-db
  g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest"
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
missing=
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
