#!/usr/bin/env bash
# CI: builds the libFuzzer targets (clang, ASan, UBSan) in build-fuzz, runs the
# fast target from the seed corpus for a bounded time, then the differential
# target over the seeds and every input the fast run added.  Any crash,
# sanitizer report, leak of a DIB, unknown message, timeout or difference
# between kernel sets and thread counts fails the run.
#
#   tools/ci-fuzz.sh [SECONDS [LIBFUZZER-OPTIONS...]]     (default 120 s)
#
# The seeds stay as they are: the run works on a copy, and a failing input is
# left as build-fuzz/artifacts/crash-* (reproduce with build-fuzz/wkrv-fuzz-fast
# FILE, or build-fuzz/wkrv-fuzz FILE for a difference).  The options go to the
# fast target, e.g. -jobs=4 -workers=4; FUZZ_CORPUS=DIR keeps the grown corpus.
# A long campaign over all cores: tools/fuzz-campaign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CI_JOBS:-$(nproc)}
seconds=${1:-120}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}

cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWKRV_FUZZ=ON -DWKRV_GUI=OFF
cmake --build "$build" -j"$jobs" --target wkrv-fuzz-fast wkrv-fuzz

corpus=${FUZZ_CORPUS:-$(mktemp -d)}
mkdir -p "$corpus" "$build/artifacts"
[ -n "${FUZZ_CORPUS:-}" ] || trap 'rm -rf "$corpus"' EXIT
artifacts=$(realpath "$build/artifacts")
failed() { # failed LOG STATUS WHAT
  tail -n 80 "$1"
  echo "ci-fuzz: $3 failed (status $2); the input is in $build/artifacts/" >&2
  exit "$2"
}
# The fast target, one worker unless told otherwise (with -jobs its logs are
# fuzz-N.log in $build); its whole output goes to $build/fuzz.log.  On
# success the last lines give executions, coverage and corpus size.
rc=0
(cd "$build" && exec "$OLDPWD/$build/wkrv-fuzz-fast" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=4096 -dict="$OLDPWD/tests/fuzz/jpeg.dict" \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" "$corpus" \
  "$OLDPWD/tests/fuzz/corpus") > "$build/fuzz.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || failed "$build/fuzz.log" "$rc" "the fast target"
grep -E '^#[0-9]+' "$build/fuzz.log" | tail -n 1 || true
grep -E '^stat::' "$build/fuzz.log" || true
# The differential target over the seeds and what the fast run found, each
# input once, in $jobs processes.
rc=0
find tests/fuzz/corpus "$corpus" -type f -print0 |
  xargs -0 -P "$jobs" -n 50 "$build/wkrv-fuzz" -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" > "$build/fuzz-differential.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || failed "$build/fuzz-differential.log" "$rc" "the differential target"
echo "ci-fuzz: the differential target agreed on $(grep -c '^Executed ' "$build/fuzz-differential.log") inputs"
