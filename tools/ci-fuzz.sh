#!/usr/bin/env bash
# CI: builds the libFuzzer target (clang, ASan, UBSan) in build-fuzz and runs
# it from the seed corpus for a bounded time; any crash, sanitizer report,
# leak of a DIB, unknown message or timeout fails the run.
#
#   tools/ci-fuzz.sh [SECONDS [LIBFUZZER-OPTIONS...]]     (default 120 s)
#
# The seeds stay as they are: the run works on a copy, and a failing input is
# left as build-fuzz/artifacts/crash-* (reproduce with build-fuzz/wkrv-fuzz
# FILE).  For a long run keep the grown corpus, e.g.
#   FUZZ_CORPUS=~/wkrv-corpus tools/ci-fuzz.sh 3600 -jobs=2 -workers=2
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
cmake --build "$build" -j"$jobs" --target wkrv-fuzz

corpus=${FUZZ_CORPUS:-$(mktemp -d)}
mkdir -p "$corpus" "$build/artifacts"
[ -n "${FUZZ_CORPUS:-}" ] || trap 'rm -rf "$corpus"' EXIT
# One worker; its whole output goes to $build/fuzz.log.  On success the last
# lines give executions, coverage and corpus size; on failure the report.
rc=0
"$build/wkrv-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -dict=tests/fuzz/jpeg.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$@" "$corpus" tests/fuzz/corpus > "$build/fuzz.log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -n 80 "$build/fuzz.log"
  echo "ci-fuzz: the fuzzer failed (status $rc); the input is in $build/artifacts/" >&2
  exit "$rc"
fi
grep -E '^#[0-9]+' "$build/fuzz.log" | tail -n 1
grep -E '^stat::' "$build/fuzz.log"
