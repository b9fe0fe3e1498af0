#!/bin/sh
# Decodes a set of varied files with the wkrv-decode of two builds and fails
# on any byte of difference: grey, 4:2:0, 4:2:2, 4:4:4, restart intervals,
# progressive, odd sizes, each full size, half size and grey, through every
# kernel set the second build runs.  For a cross build against the native
# one, with the second build's emulator (qemu-user) in EMULATOR.
#
#   tools/compare-builds.sh NATIVE_BUILD OTHER_BUILD [EMULATOR...]
#
# Needs libjpeg-turbo-progs and mate-backgrounds.
set -eu
native=$1/wkrv-decode
other=$2/wkrv-decode
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photos=/usr/share/backgrounds/mate
dune=$photos/nature/Dune.jpg
rain=$photos/nature/RainDrops.jpg
ele=$photos/abstract/Elephants_5640x3172.jpg
same() { # same A B: both missing, or the same bytes
    if [ -e "$1" ] || [ -e "$2" ]; then cmp -s "$1" "$2"; fi
}
mk() { # mk NAME COMMAND: the file NAME.jpg made by the shell command
    sh -c "$2" > "$work/$1.jpg"
}
mk grey "jpegtran -crop 333x221+7+5 '$dune' | djpeg | cjpeg -grayscale -quality 85"
mk s420 "jpegtran -crop 640x400+0+0 '$rain' | djpeg | cjpeg -sample 2x2,1x1,1x1 -quality 90"
mk s422 "jpegtran -crop 801x601+0+0 '$ele' | djpeg | cjpeg -sample 2x1,1x1,1x1 -quality 92"
mk s444 "jpegtran -crop 517x389+0+0 '$dune' | djpeg | cjpeg -sample 1x1,1x1,1x1 -quality 95"
mk restart "jpegtran -crop 640x480+0+0 '$rain' | djpeg | cjpeg -restart 1B -quality 80"
mk restart-rows "jpegtran -crop 1200x900+0+0 '$ele' | djpeg | cjpeg -restart 2 -quality 88"
mk progressive "jpegtran -crop 720x540+0+0 '$rain' | djpeg | cjpeg -progressive -quality 90"
mk progressive-grey "jpegtran -crop 257x193+0+0 '$dune' | djpeg | cjpeg -grayscale -progressive"
mk odd "jpegtran -crop 17x9+0+0 '$rain' | djpeg | cjpeg -sample 2x2,1x1,1x1"
mk odd-tall "jpegtran -crop 3x1001+0+0 '$dune' | djpeg | cjpeg -sample 2x1,1x1,1x1"
mk whole "cat '$rain'"
mk shipped-progressive "cat '$ele'"
# The kernel sets the other build runs, as its usage line names them.
sets=$(env WKRV_KERNELS=none "$@" "$other" /dev/null /dev/null 2>&1 |
    sed -n 's/.*must be one of: \([^(]*\) (.*/\1/p' | tr -d ',')
[ -n "$sets" ] || { echo "no kernel sets named by $other" >&2; exit 1; }
n=0
failed=0
for f in "$work"/*.jpg; do
    for opts in --full --half "--gray --full"; do
        # shellcheck disable=SC2086
        "$native" $opts "$f" "$work/want.bmp" 2> "$work/want.txt" || true
        for set in $sets; do
            # shellcheck disable=SC2086
            WKRV_KERNELS=$set "$@" "$other" $opts "$f" "$work/got.bmp" 2> "$work/got.txt" || true
            n=$((n + 1))
            if ! same "$work/want.bmp" "$work/got.bmp" || ! same "$work/want.txt" "$work/got.txt"; then
                echo "differ: $(basename "$f") $opts ($set)"
                failed=$((failed + 1))
            fi
            rm -f "$work/got.bmp"
        done
        rm -f "$work/want.bmp"
    done
done
echo "$((n - failed)) decodes the same, $failed differ (kernel sets: $sets)"
[ "$failed" -eq 0 ]
