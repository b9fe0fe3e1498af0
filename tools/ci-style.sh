#!/usr/bin/env bash
# CI: style and static analysis.  Every C++ source outside the build trees
# must be as .clang-format has it, and clang-tidy's checks below must find
# nothing in any translation unit of a clang configuration (build-tidy,
# configured only: bench and fuzz targets included), except the known
# findings listed at the end, each with its reason.
#
#   tools/ci-style.sh          (CI_JOBS=N: clang-tidy processes, default nproc)
#
# To see one finding with the analyzer's path:
#   clang-tidy -p build-tidy --checks="$(tools/ci-style.sh --checks)" FILE
set -euo pipefail
cd "$(dirname "$0")/.."

# bugprone, analyzer, performance and misc checks, less those whose findings
# here are by design; and the CERT rules no other family holds.
checks='-*,
bugprone-*,
-bugprone-easily-swappable-parameters,
-bugprone-implicit-widening-of-multiplication-result,
-bugprone-narrowing-conversions,
-bugprone-integer-division,
-bugprone-incorrect-roundings,
-bugprone-branch-clone,
clang-analyzer-*,
performance-*,
-performance-no-int-to-ptr,
-performance-no-automatic-move,
-performance-inefficient-string-concatenation,
misc-*,
-misc-non-private-member-variables-in-classes,
-misc-no-recursion,
cert-dcl58-cpp,cert-err52-cpp,cert-err60-cpp,cert-flp30-c,
cert-mem57-cpp,cert-oop57-cpp,cert-oop58-cpp'
# Why those are off:
#  easily-swappable-parameters  the Windows calls' parameter lists are given.
#  implicit-widening-...        sides are below 32768 and DIBs hold a byte a
#                               pixel, so row and stride products fit int; most
#                               are products of compile-time constants.
#  narrowing-conversions        the decoder's arithmetic is 16-bit on purpose.
#  integer-division             dialog units and test ramps are integer by
#                               definition.
#  incorrect-roundings          x + 0.5 is only ever taken of positive values.
#  branch-clone                 switches that map values to values.
#  no-int-to-ptr                handles are integers made into pointers.
#  no-automatic-move, inefficient-string-concatenation
#                               no string is built on a hot path.
#  non-private-member-...       plain structs are the style.
#  no-recursion                 the dither matrix and FLTK's widget tree are
#                               recursive by nature.
checks=$(tr -d ' \n' <<<"$checks")
if [ "${1:-}" = --checks ]; then
  echo "$checks"
  exit 0
fi

fmt=$(command -v clang-format-14 || command -v clang-format)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
jobs=${CI_JOBS:-$(nproc)}
status=0

mapfile -t sources < <(find . \( -path './build*' -o -path ./.git \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
echo "ci-style: clang-format over ${#sources[@]} files"
for f in "${sources[@]}"; do
  if ! "$fmt" --dry-run -Werror "$f" 2>/dev/null; then
    echo "ci-style: $f is not formatted (clang-format -i $f):"
    "$fmt" "$f" | diff -u "$f" - | head -n 40 || true
    status=1
  fi
done

cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DWKRV_BENCH=ON -DWKRV_FUZZ=ON >/dev/null
# One entry for each source and set of definitions: the fuzz build compiles
# the core again with other options but the same code.
mkdir -p build-tidy/db
python3 - build-tidy/compile_commands.json build-tidy/db/compile_commands.json \
  > build-tidy/db/files <<'EOF'
import json, shlex, sys
seen, keep = set(), []
for e in json.load(open(sys.argv[1])):
    args = e.get("arguments") or shlex.split(e["command"])
    key = (e["file"], tuple(a for a in args if a.startswith("-D")))
    if key not in seen:
        seen.add(key)
        keep.append(e)
json.dump(keep, open(sys.argv[2], "w"), indent=1)
print("\n".join(sorted({e["file"] for e in keep})))
EOF
# The analyzer's path-sensitive checks cost nine tenths of the time on test
# files, in gtest's macros; the tests' own support code keeps them.
grep -E '/tests/.*_test\.cpp$' build-tidy/db/files > build-tidy/db/tests || true
grep -vE '/tests/.*_test\.cpp$' build-tidy/db/files > build-tidy/db/code
echo "ci-style: clang-tidy over $(wc -l < build-tidy/db/files) files ($jobs at a time)"
rc=0
tidy() { # tidy CHECKS < FILES
  xargs -P "$jobs" -n 1 "$tidy" -p build-tidy/db --quiet --checks="$1" --header-filter="^$PWD/"
}
: > build-tidy/tidy.log
tidy "$checks" < build-tidy/db/code >> build-tidy/tidy.log 2>&1 || rc=$?
tidy "$checks,-clang-analyzer-*" < build-tidy/db/tests >> build-tidy/tidy.log 2>&1 || rc=$?

# Each finding once, without the known ones; a known one that no longer
# occurs is named, so that its entry goes.
python3 - "$PWD/" build-tidy/tidy.log <<'EOF' || status=1
import os, re, sys
root, log = sys.argv[1], sys.argv[2]
# path, check, and a piece of the flagged line (none: the whole file).
known = [(l.split(None, 2) + [""])[:3] for l in """
platform/fltk/dialogs.cpp clang-analyzer-cplusplus.NewDeleteLeaks
shell/wkrv.cpp clang-analyzer-security.insecureAPI.strcpy std::strcpy(achO
output/colour_fast.h bugprone-sizeof-expression sizeof(VS) / sizeof(v)
bench/idct_bench.cpp performance-unnecessary-value-param std::string path
bench/idct_bench.cpp clang-analyzer-deadcode.DeadStores for (auto _ : state)
bench/ahead_bench.cpp clang-analyzer-deadcode.DeadStores for (auto _ : state)
""".strip().splitlines()]
# Why, in the same order:
#  fltk         widgets made between a group's begin() and end() belong to
#               the group (the analyzer reports the leak where the path ends).
#  wkrv.cpp     achOldFile and achOpenFile are arrays of one size.
#  colour_fast.h  the number of lanes: a vector's size over its lane's size.
#  idct_bench   a real one, to go: the path is copied into each call; and
#               Google Benchmark's loop variable is there to be unused.
#  ahead_bench  the same loop variable.
line_re = re.compile(r"^(/[^:]+):(\d+):(\d+): (warning|error): (.*) \[([^\]]+)\]$")
seen, used, bad = set(), set(), 0
for text in open(log, errors="replace"):
    m = line_re.match(text.rstrip("\n"))
    if not m:
        continue
    # A room's sources are compiled through the links of its include tree
    # (build-tidy/rooms/...): each finding is told at the file itself.
    real = os.path.realpath(m.group(1))
    key = (real, m.group(2), m.group(3), m.group(6))
    if key in seen:
        continue
    seen.add(key)
    if not real.startswith(root):
        continue  # in a system header, reached through one of its macros
    path, line, check = real.removeprefix(root), int(m.group(2)), m.group(6)
    try:
        src = open(real, errors="replace").read().splitlines()[line - 1]
    except (OSError, IndexError):
        src = ""
    hit = [i for i, (p, c, frag) in enumerate(known)
           if p == path and c == check and frag in src]
    if hit:
        used.update(hit)
        continue
    bad += 1
    print(f"{path}:{line}:{m.group(3)}: {m.group(5)} [{check}]\n    {src.strip()}")
for i, (p, c, frag) in enumerate(known):
    if i not in used:
        print(f"ci-style: the known finding {p} {c} is no longer found")
print(f"ci-style: clang-tidy: {bad} findings")
sys.exit(1 if bad else 0)
EOF
if [ "$rc" -ne 0 ]; then
  echo "ci-style: clang-tidy failed (status $rc), see build-tidy/tidy.log" >&2
  status=1
fi
exit "$status"
