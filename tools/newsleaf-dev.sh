#!/bin/bash
# Runs newsleaf under the fake app-screen host inside testing/sandbox (its
# socket and shared screen are at the protocol's fixed paths, private there),
# replays taps, and leaves each presented frame as a PNG and the app's log
# in an output folder.
#
#   tools/newsleaf-dev.sh [--build DIR] [--out DIR] [--tap X,Y]... [-- NEWSLEAF FLAGS...]
#
# The build folder (default build/asan) must hold newsleaf and
# newsleaf-fake-host: cmake --build build/asan --target newsleaf newsleaf-fake-host
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build/asan"
out="$top/build/newsleaf-dev"
taps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --tap) taps+=(--tap "$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--build DIR] [--out DIR] [--tap X,Y]... [-- NEWSLEAF FLAGS...]" >&2; exit 2 ;;
  esac
done
flags=("$@")
[ ${#flags[@]} -gt 0 ] || flags=(-screen 954x1696)
for program in "$build/bin/newsleaf" "$build/tests/newsleaf-fake-host"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/frames" "$out/data" "$out/library"
# DNS stays on this machine, whatever the app looks up.
export NEWS_DNS=system
status=0
"$top/testing/sandbox" --keep "$build" --keep "$out" -- \
  "$build/tests/newsleaf-fake-host" --frames "$out/frames" "${taps[@]}" -- \
  "$build/bin/newsleaf" -data "$out/data" -library "$out/library" "${flags[@]}" || status=$?
echo "frames: $out/frames; log: $out/data/newsleaf.log"
exit $status
