#!/bin/bash
# Builds the project in Release (build/bench) and runs every benchmark
# program of its bench folders with repetitions. Prints one line per figure:
# its name (with the panel size where it has one), the median time, and,
# where the figure names a baseline measured in the same program, the
# baseline's median and ratio=figure/baseline.
#
#   tools/bench.sh [--repetitions N] [--filter REGEX] [--jobs N]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build/bench"
repetitions=7
filter=.
jobs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --repetitions) repetitions=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--repetitions N] [--filter REGEX] [--jobs N]" >&2; exit 2 ;;
  esac
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
# Every program that lands in the build's bench folder is a benchmark.
mapfile -t targets < <(ninja -C "$build" -t targets all \
  | sed -n 's#^\(bench/[^:]*\): .*#\1#p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no benchmarks were configured (is libbenchmark-dev installed?)" >&2
  exit 1
fi
CCACHE_BASEDIR="$top" ninja -C "$build" -j "$jobs" "${targets[@]}" >/dev/null

# Benchmarks that render PDFs use the engine stand-in of this build.
export VESK_PDFIUM="${VESK_PDFIUM:-$build/lib/libpdfium.so}"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for target in "${targets[@]}"; do
  program="$build/$target"
  name=$(basename "$target")
  # Benchmarks that show Qt windows need no display. Repetitions of a
  # program's figures run interleaved in random order, so a slow spell of a
  # shared machine falls on figures and baselines alike.
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software "$program" \
    --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >/dev/null 2>"$results/$name.log" ||
    { cat "$results/$name.log" >&2; exit 1; }
done

python3 - "$results" <<'PYTHON'
import json, pathlib, re, sys

def show(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return f"{ns / size:.3f} {unit}"
    return f"{ns:.1f} ns"

scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    # A program with no benchmark left by the filter writes an empty file.
    text = path.read_text()
    if not text.strip():
        continue
    runs = json.loads(text)["benchmarks"]
    medians, labels, order = {}, {}, []
    for run in runs:
        # A figure with a fixed count of passes carries it in its name.
        name = re.sub(r"/iterations:\d+$", "", run["run_name"])
        if name not in order and run.get("run_type") != "aggregate":
            order.append(name)
        if run.get("label"):
            labels[name] = run["label"]
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median":
            medians[name] = run["real_time"] * scale[run["time_unit"]]
        elif name not in medians and run.get("run_type") != "aggregate" and len(
                [r for r in runs if r["run_name"] == run["run_name"]]) == 1:
            medians[name] = run["real_time"] * scale[run["time_unit"]]
    # Interleaved runs come in random order: print in the program's.
    place = {re.sub(r"/iterations:\d+$", "", r["run_name"]):
             (r.get("family_index", 0), r.get("per_family_instance_index", 0)) for r in runs}
    order.sort(key=lambda n: place[n])
    print(f"# {path.stem}")
    for name in order:
        if name not in medians:
            continue
        line = f"{name:<44} {show(medians[name]):>12}"
        baseline = labels.get(name, "")
        if baseline.startswith("baseline="):
            base = baseline[len("baseline="):]
            if base in medians:
                line += f"   baseline {base} {show(medians[base])}   ratio={medians[name] / medians[base]:.2f}"
        print(line)
PYTHON
