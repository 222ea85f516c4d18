#!/usr/bin/env bash
# Installs what the program needs, builds it (not the tests) and starts it on the current display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
export VOXQUILL_BUILD_DIR="$build"
bash "$root/scripts/setup.sh" --app
bash "$root/scripts/build.sh" --app
exec "$build/src/voxquill" "$@"
