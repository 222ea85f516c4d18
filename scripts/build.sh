#!/usr/bin/env bash
# Configures and builds everything (interface, core, tests, benchmarks) into build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
jobs="${VOXQUILL_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VOXQUILL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$jobs"
