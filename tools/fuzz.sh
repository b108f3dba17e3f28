#!/bin/bash
# Builds the libFuzzer targets of fuzz/ (clang, in build/fuzz) and runs them.
#
#   bash tools/fuzz.sh [--keep] [--check] [TARGET|all] [SECONDS]
#
# Every target (or the one named) runs for SECONDS (default 600) or one
# million executions, whichever comes first, at most VESK_FUZZ_JOBS (4) at a
# time, starting from its seeds in fuzz/corpus/<target>. New corpus entries
# stay in build/fuzz/runs/<target>/ unless --keep merges the ones that add
# coverage into fuzz/corpus/<target>. --check is the test command's short
# run: SECONDS defaults to 5 and nothing is kept. A crash leaves its input in
# build/fuzz/runs/<target>/ and makes the script fail.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

keep=0
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --check) check=1 ;;
    -h|--help) sed -n '2,12s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
which=${1:-all}
if [ $check -eq 1 ]; then
  seconds=${2:-5}
  keep=0
else
  seconds=${2:-600}
fi
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
jobs=${VESK_FUZZ_JOBS:-4}

bash "$top/tools/setup.sh"
build="$top/build/fuzz"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_FUZZ=ON -DVESK_TESTS=OFF "${launcher[@]}" >/dev/null

mapfile -t known < "$build/fuzz/targets.txt"
if [ "$which" = all ]; then
  targets=("${known[@]}")
else
  if ! printf '%s\n' "${known[@]}" | grep -qx -- "$which"; then
    echo "fuzz.sh: no target '$which'; there are: ${known[*]}" >&2
    exit 2
  fi
  targets=("$which")
fi
build_targets=()
for target in "${targets[@]}"; do build_targets+=("${target}_fuzz"); done
cmake --build "$build" -j "${VESK_BUILD_JOBS:-$(nproc)}" --target "${build_targets[@]}"

# One run: seeds first (a seed that crashes fails at once), then new inputs
# until the time or the execution count is used up.
run_one() {
  local target=$1 dir="$build/runs/$1"
  rm -rf "$dir"
  mkdir -p "$dir/new"
  local options=(-max_total_time="$seconds" -runs=1000000 -timeout=10 -rss_limit_mb=2048
                 -print_final_stats=1 -artifact_prefix="$dir/")
  [ -f "$top/fuzz/dict/$target.dict" ] && options+=(-dict="$top/fuzz/dict/$target.dict")
  local seeds="$top/fuzz/corpus/$target"
  [ -d "$seeds" ] || seeds=
  # Scratch files of the targets go to memory where it is there.
  local tmp=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
  if TMPDIR="$tmp" "$build/fuzz/${target}_fuzz" "${options[@]}" "$dir/new" $seeds >"$dir/log" 2>&1; then
    echo ok >"$dir/status"
    if [ $keep -eq 1 ] && [ -n "$seeds" ]; then
      "$build/fuzz/${target}_fuzz" -merge=1 "$seeds" "$dir/new" >>"$dir/log" 2>&1
    fi
  else
    echo failed >"$dir/status"
  fi
}

running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

# The summary: executions, coverage (edges and features) and the outcome.
failed=0
printf '%-20s %12s %8s %8s  %s\n' target executions cov ft result
for target in "${targets[@]}"; do
  dir="$build/runs/$target"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  if [ "$(cat "$dir/status")" = ok ]; then
    result=clean
  else
    failed=1
    crash=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -1 || true)
    result="FAILED: ${crash:+$dir/$crash, }log $dir/log"
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $failed
