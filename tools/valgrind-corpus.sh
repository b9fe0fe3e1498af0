#!/usr/bin/env bash
# Runs wkrv-decode under valgrind's memcheck over the fuzzer's seed corpus and
# a few whole photos, with every option: any memory error or leak fails.
#
#   tools/valgrind-corpus.sh [BUILD-DIR]      (default: build-valgrind)
#
# The build must link wkrv-decode dynamically (-DWKRV_STATIC_TOOL=OFF), as
# CI's build-valgrind does.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
decode="$build/wkrv-decode"
[ -x "$decode" ] || { echo "valgrind-corpus: build $decode first" >&2; exit 2; }
# Memcheck follows the heap through the shared C library's allocator: a
# program linked statically would pass unchecked.
if ! readelf -l "$decode" | grep -q INTERP; then
  echo "valgrind-corpus: $decode is linked statically; configure with -DWKRV_STATIC_TOOL=OFF" >&2
  exit 2
fi
photos=/usr/share/backgrounds/mate
files=(tests/fuzz/corpus/*.jpg tests/data/regress/*.jpg)
for p in nature/RainDrops.jpg nature/Storm.jpg desktop/GreenTraditional.jpg; do
  [ -f "$photos/$p" ] && files+=("$photos/$p")
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=0 failed=0
for f in "${files[@]}"; do
  for opts in "--full" "--half" "--gray" "--gray --half"; do
    # wkrv-decode exits 1 when the decode fails: a clean failure is fine here;
    # valgrind's own status (99) marks an error or a leak.
    rc=0
    # shellcheck disable=SC2086
    valgrind -q --error-exitcode=99 --leak-check=full --suppressions=tools/valgrind.supp \
      --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
      "$decode" $opts "$f" "$out/out.bmp" 2> "$out/log" || rc=$?
    runs=$((runs + 1))
    if [ "$rc" -eq 99 ] || grep -q '^==[0-9]*==' "$out/log"; then
      failed=$((failed + 1))
      echo "valgrind-corpus: $f $opts" >&2
      cat "$out/log" >&2
    fi
  done
done
echo "valgrind-corpus: $runs runs, $failed with errors"
[ "$failed" -eq 0 ]
