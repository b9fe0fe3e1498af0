#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop gets:
# both programs, the launcher, the AppStream metainfo (validated with the
# installed tree, so the launcher and icon it names must be there), the icon
# in the hicolor theme and both man pages.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for f in bin/wkrv bin/wkrv-decode \
    share/applications/io.github.winkrv.WinKRV.desktop \
    share/metainfo/io.github.winkrv.WinKRV.metainfo.xml \
    share/icons/hicolor/32x32/apps/wkrv.png \
    share/icons/hicolor/64x64/apps/wkrv.png \
    share/icons/hicolor/128x128/apps/wkrv.png \
    share/man/man1/wkrv.1 share/man/man1/wkrv-decode.1; do
    if [ ! -s "$prefix/$f" ]; then
        echo "missing: $f"
        status=1
    fi
done
[ -x "$prefix/bin/wkrv" ] || { echo "bin/wkrv is not executable"; status=1; }

# The launcher starts the program without a file and claims no file type.
desktop=$prefix/share/applications/io.github.winkrv.WinKRV.desktop
grep -qx 'Exec=wkrv' "$desktop" || { echo "the launcher's Exec is not plain wkrv"; status=1; }
if grep -q '^MimeType=' "$desktop"; then echo "the launcher claims MIME types"; status=1; fi

# The PNG's signature and size.
png=$prefix/share/icons/hicolor/32x32/apps/wkrv.png
if [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    echo "wkrv.png is no PNG"
    status=1
fi
if [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')" != " 0 0 0 32 0 0 0 32" ]; then
    echo "wkrv.png is not 32 x 32"
    status=1
fi

if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net "$prefix" || status=1
fi
if command -v man >/dev/null; then
    for page in wkrv wkrv-decode; do
        out=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null) || status=1
        if [ -n "$out" ]; then echo "$page.1: $out"; status=1; fi
    done
fi
exit $status
