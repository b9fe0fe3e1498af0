#!/bin/sh
# Installs the viewer's libraries for arm64 (Debian multiarch), which the
# aarch64 cross build links and its tests load under qemu-user; the cross
# compilers come with tools/setup-debian.sh.
set -e
PACKAGES="libfltk1.3-dev libpng-dev libx11-dev libxext-dev libxft-dev libxinerama-dev
  libxfixes-dev libxcursor-dev libxrender-dev libfontconfig-dev"
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
updated=
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update
  updated=1
fi
missing=
for p in $PACKAGES; do
  dpkg -s "$p:arm64" >/dev/null 2>&1 || missing="$missing $p:arm64"
done
if [ -n "$missing" ]; then
  [ -n "$updated" ] || $SUDO apt-get update
  # The arm64 C library comes with them, and the build machine's is brought
  # to the same version (multiarch packages of one version).
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
