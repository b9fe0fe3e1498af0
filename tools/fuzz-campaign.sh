#!/usr/bin/env bash
# A long fuzzing campaign over the machine's cores, in the background:
#
#   tools/fuzz-campaign.sh start DIR [WORKERS [JOBS]]   (default 12 workers, 200 jobs)
#   tools/fuzz-campaign.sh count DIR          executions so far, from libFuzzer's stats
#   tools/fuzz-campaign.sh differential DIR   the differential target over the
#                                             corpus files it has not checked yet
#   tools/fuzz-campaign.sh merge DIR          the corpus minimised into tests/fuzz/corpus
#   tools/fuzz-campaign.sh stop DIR
#
# start builds both targets (build-fuzz), copies them to DIR/bin, the seeds
# to DIR/corpus, and runs the fast target there under nice -n 19: WORKERS
# processes at a time, each job 600 s, its log and final stats in
# DIR/jobs/fuzz-N.log; new inputs go to DIR/corpus, failing ones to
# DIR/artifacts.  Run differential now and then, and at the end; merge
# replaces the inputs of tests/fuzz/corpus that are not named seeds (*.jpg)
# by the fewest inputs of the corpus and the seeds that reach the same
# coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:?usage: tools/fuzz-campaign.sh start|count|differential|merge|stop DIR}
dir=$(realpath -m "${2:?the folder of the campaign}")

case $what in
start)
  workers=${3:-12} jobs=${4:-200}
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$(command -v clang++-14 || command -v clang++)" \
    -DCMAKE_C_COMPILER="$(command -v clang-14 || command -v clang)" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWKRV_FUZZ=ON -DWKRV_GUI=OFF > /dev/null
  cmake --build build-fuzz -j"${CI_JOBS:-4}" --target wkrv-fuzz-fast wkrv-fuzz > /dev/null
  mkdir -p "$dir"/{bin,corpus,artifacts,jobs,diff}
  cp build-fuzz/wkrv-fuzz-fast build-fuzz/wkrv-fuzz "$dir/bin/"
  cp tests/fuzz/jpeg.dict "$dir/"
  cp -n tests/fuzz/corpus/* "$dir/corpus/"
  git rev-parse HEAD > "$dir/bin/SOURCE"
  (cd "$dir/jobs" && exec nohup nice -n 19 ../bin/wkrv-fuzz-fast -jobs="$jobs" \
    -workers="$workers" -max_total_time=600 -reload=60 -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -dict=../jpeg.dict -artifact_prefix=../artifacts/ -print_final_stats=1 \
    ../corpus) > "$dir/jobs/runner.log" 2>&1 &
  echo $! > "$dir/jobs/runner.pid"
  echo "fuzz-campaign: started in $dir (process $(cat "$dir/jobs/runner.pid"))"
  ;;
count)
  # A finished job's final stats; a running or stopped one's last status line.
  total=0
  for f in "$dir"/jobs*/fuzz-*.log; do
    [ -e "$f" ] || continue
    n=$(grep -a -m1 '^stat::number_of_executed_units' "$f" | awk '{print $2}' || true)
    [ -n "$n" ] || n=$(grep -aoE '^#[0-9]+' "$f" | tail -n 1 | tr -d '#' || true)
    total=$((total + ${n:-0}))
  done
  echo "$total"
  ;;
differential)
  # Over a copy: the fast target replaces inputs of its corpus by smaller ones.
  touch "$dir/diff/checked"
  snap="$dir/diff/snapshot"
  rm -rf "$snap" && mkdir -p "$snap"
  comm -23 <(find -L "$dir/corpus" -type f -printf '%f\n' | sort) <(sort "$dir/diff/checked") |
    (cd "$dir/corpus" && { xargs -r cp -t "$snap" 2> /dev/null || true; })
  log="$dir/diff/pass-$(date +%Y%m%d-%H%M%S).log"
  rc=0
  (cd "$snap" && find . -type f -printf '%f\n' | xargs -r -P "${CI_JOBS:-2}" -n 50 nice -n 19 \
    ../../bin/wkrv-fuzz -timeout=60 -rss_limit_mb=2048 -artifact_prefix=../../artifacts/diff-) \
    > "$log" 2>&1 || rc=$?
  find "$snap" -type f -printf '%f\n' >> "$dir/diff/checked"
  n=$(grep -c '^Executed ' "$log" || true)
  echo "fuzz-campaign: $n inputs compared, status $rc, log $log"
  exit "$rc"
  ;;
merge)
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  nice -n 19 "$dir/bin/wkrv-fuzz-fast" -merge=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    "$out" tests/fuzz/corpus "$dir/corpus" > "$dir/merge.log" 2>&1
  # The named seeds stay under their names, not again under their hashes.
  find tests/fuzz/corpus -type f ! -name '*.jpg' -delete
  cp "$out"/* tests/fuzz/corpus/
  sha1sum tests/fuzz/corpus/*.jpg | while read -r sum _; do
    rm -f "tests/fuzz/corpus/$sum"
  done
  echo "fuzz-campaign: tests/fuzz/corpus holds $(find tests/fuzz/corpus -type f | wc -l) inputs," \
    "$(du -sh tests/fuzz/corpus | cut -f1)"
  ;;
stop)
  kill -- "-$(ps -o pgid= -p "$(cat "$dir/jobs/runner.pid")" | tr -d ' ')"
  ;;
*)
  echo "fuzz-campaign: start, count, differential, merge or stop" >&2
  exit 2
  ;;
esac
