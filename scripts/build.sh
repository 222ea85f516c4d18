#!/usr/bin/env bash
# Configures and builds into build/: with --app only the program (and the interface it embeds);
# without it everything (program, tests, benchmarks).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
jobs="${VOXQUILL_JOBS:-$(nproc)}"
if [ "${1:-}" = "--app" ]; then
  # A tree configured for the tests keeps them; only the program is built either way.
  if grep -qs '^VOXQUILL_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
    cmake --build "$build" -j "$jobs" --target voxquill
    exit 0
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VOXQUILL_BUILD_TYPE:-RelWithDebInfo}" \
    -DVOXQUILL_BUILD_TESTS=OFF -DVOXQUILL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target voxquill
  exit 0
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VOXQUILL_BUILD_TYPE:-RelWithDebInfo}" \
  -DVOXQUILL_BUILD_TESTS=ON -DVOXQUILL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
