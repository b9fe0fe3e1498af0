#!/bin/bash
# Times wkrv-decode against libjpeg-turbo's djpeg command line, side by side:
# full colour, half colour and grey, on the benchmark photos (made into
# BUILD/bench-data by make-data.sh when missing).  The two commands take turns
# run by run, so that a change in the machine's load hits both alike; each
# figure is the median of the runs, and "min ratio" compares the fastest run
# of each (on a shared machine the least disturbed one).  Each run is timed
# and its peak memory (the largest resident set) read by wkrv-timed, which
# forks the command itself: a shell's clock reads and a separate time program
# would add a few milliseconds to every run, as much as a small photo's
# decode.  Every mode also shows the DIB's size plus 4 MiB,
# the ceiling for our peak memory.  Each mode runs with the default threads
# and again with --threads 1 (the rows marked "1").
#
#   bench/compare.sh [-n RUNS] [-b BUILD_DIR] [PHOTO.jpg ...]
#
# The djpeg settings that do the same job as ours:
#   full colour  djpeg -colors 240 -onepass -dither ordered -nosmooth -bmp
#   half colour  the same with -scale 1/2
#   grey         djpeg -grayscale -nosmooth -bmp
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=5
build=$here/../build
while getopts n:b: opt; do
    case $opt in
    n) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-b BUILD_DIR] [PHOTO.jpg ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

decoder=$build/wkrv-decode
timer=$build/wkrv-timed
[ -x "$decoder" ] || { echo "$decoder not built" >&2; exit 1; }
[ -x "$timer" ] || { echo "$timer not built (configure with -DWKRV_BENCH=ON)" >&2; exit 1; }
command -v djpeg > /dev/null || { echo "needs djpeg (libjpeg-turbo-progs)" >&2; exit 1; }

data=$build/bench-data
if [ $# -eq 0 ]; then
    sh "$here/make-data.sh" "$data"
    set -- "$data/ele411.jpg" "$data/ele23mp.jpg" "$data/ele23mp-rst1.jpg" "$data/ele15mp.jpg" \
        "$data/ele15mp-rst1.jpg" "$data/ele8mp-rst1.jpg" "$data/ele4mp-rst1.jpg" \
        "$data/RainDrops-rst1.jpg" "$data/ele422.jpg" "$data/RainDrops.jpg" "$data/eleprog.jpg" "$data/eleprog444.jpg" "$data/eleprog-scans.jpg" \
        "$data/eleprog-rst1.jpg"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run_once OUTFILE CMD...: prints "nanoseconds peak_KiB" for one run.  The
# last run's output is removed first, outside the timing: truncating a file of
# many megabytes on opening it anew takes the system tens of milliseconds,
# which would count against whichever command came next.
run_once() { "$timer" "$@"; }

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-16s %-5s %10s %10s %7s %9s %10s %10s %10s\n' photo mode "wkrv ms" "djpeg ms" ratio \
    "min ratio" "wkrv MiB" "djpeg MiB" "DIB+4 MiB"
for photo in "$@"; do
    for mode in full full1 half half1 grey grey1; do
        case $mode in
        full*) ours=(--full); theirs=(-colors 240 -onepass -dither ordered -nosmooth -bmp) ;;
        half*) ours=(--half); theirs=(-colors 240 -onepass -dither ordered -nosmooth -scale 1/2 -bmp) ;;
        grey*) ours=(--gray --full); theirs=(-grayscale -nosmooth -bmp) ;;
        esac
        [[ $mode == *1 ]] && ours+=(--threads 1)
        : > "$out/ours"
        : > "$out/theirs"
        for ((i = 0; i < runs; i++)); do
            run_once "$out/ours.bmp" "$decoder" "${ours[@]}" "$photo" - >> "$out/ours"
            run_once "$out/theirs.bmp" djpeg "${theirs[@]}" "$photo" >> "$out/theirs"
        done
        t_ours=$(cut -d' ' -f1 "$out/ours" | median)
        t_theirs=$(cut -d' ' -f1 "$out/theirs" | median)
        f_ours=$(cut -d' ' -f1 "$out/ours" | sort -n | head -1)
        f_theirs=$(cut -d' ' -f1 "$out/theirs" | sort -n | head -1)
        m_ours=$(cut -d' ' -f2 "$out/ours" | sort -n | tail -1)
        m_theirs=$(cut -d' ' -f2 "$out/theirs" | sort -n | tail -1)
        # The DIB is the BMP file without its 14-byte file header.
        dib=$(($(stat -c %s "$out/ours.bmp") - 14))
        ceiling=$(awk -v d="$dib" 'BEGIN {printf "%.1f", d / 1048576 + 4}')
        awk -v p="$(basename "$photo")" -v m=$mode -v a="$t_ours" -v b="$t_theirs" \
            -v fa="$f_ours" -v fb="$f_theirs" \
            -v ma="$m_ours" -v mb="$m_theirs" -v c="$ceiling" 'BEGIN {
                printf "%-16s %-5s %10.1f %10.1f %7.2f %9.2f %10.1f %10.1f %10s\n",
                    p, m, a / 1e6, b / 1e6, a / b, fa / fb, ma / 1024, mb / 1024, c }'
    done
done
echo "($runs runs each, medians; min ratio: of the fastest runs, which a busy machine"
echo " disturbs least; ratio below 1.00: wkrv-decode is faster)"
