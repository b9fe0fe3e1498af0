#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop gets:
# both programs, the launcher, the AppStream metainfo (validated with the
# installed tree, so the launcher and icon it names must be there), the icon
# in the hicolor theme and both man pages, the command line in wkrv.1.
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

# The launcher opens the file it is given, and file managers offer it for
# JPEG files; the metainfo names the type too.
desktop=$prefix/share/applications/io.github.winkrv.WinKRV.desktop
grep -qx 'Exec=wkrv %f' "$desktop" || { echo "the launcher's Exec is not wkrv %f"; status=1; }
grep -qx 'MimeType=image/jpeg;' "$desktop" || { echo "the launcher claims no image/jpeg"; status=1; }
metainfo=$prefix/share/metainfo/io.github.winkrv.WinKRV.metainfo.xml
grep -q '<mediatype>image/jpeg</mediatype>' "$metainfo" ||
    { echo "the metainfo names no image/jpeg"; status=1; }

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
    text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/wkrv.1" 2>/dev/null)
    for word in --help --version FILE; do
        grep -q -- "$word" <<<"$text" || { echo "wkrv.1 does not document $word"; status=1; }
    done
fi
exit $status
