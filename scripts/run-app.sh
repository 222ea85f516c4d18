#!/usr/bin/env bash
# Builds VoxQuill and starts it on the current display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
export VOXQUILL_BUILD_DIR="$build"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "$build/src/voxquill" "$@"
