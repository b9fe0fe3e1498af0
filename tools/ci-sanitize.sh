#!/usr/bin/env bash
# CI: the whole tree built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan), and every test run there.  Any sanitizer report fails the run.
#
#   tools/ci-sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CI_JOBS:-$(nproc)}

cmake -S . -B build-asan -DWKRV_SANITIZE=ON -DWKRV_WERROR=ON
cmake --build build-asan -j"$jobs"

# The viewer's X libraries (fontconfig behind FLTK's Xft fonts) keep caches
# that they never free; they are not ours.
supp=$(mktemp)
trap 'rm -f "$supp"' EXIT
printf 'leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libfltk\n' > "$supp"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j"$jobs" --output-on-failure
