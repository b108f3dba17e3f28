#!/bin/bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs the whole test suite with CTest.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/tools/setup.sh"
build="$top/build/asan"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")

# The threaded companion code once more under ThreadSanitizer.
if [ $# -eq 0 ]; then
  tsan="$top/build/tsan"
  cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TSAN=ON >/dev/null
  cmake --build "$tsan" -j "$(nproc)"
  (cd "$tsan" && ctest --output-on-failure -j "$(nproc)" -L tsan)

  # Every fuzz target over its seeds (each found crash stays there) and a
  # few seconds of new inputs, in its own clang build.
  bash "$top/tools/fuzz.sh" --check
fi
