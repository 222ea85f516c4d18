#!/usr/bin/env bash
# Runs the long-recording benchmark against a private PulseAudio daemon.
#   bench/recorder/run.sh [seconds of audio, default 3600; paced, so it takes that long]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
cmake --build "$build" --target recorder_bench >/dev/null
export VOXQUILL_TEST_RUNTIME="$(mktemp -d /tmp/voxquill-bench.XXXXXX)"
cleanup_cmds=()
cleanup() {
  local i
  for ((i=${#cleanup_cmds[@]}-1; i>=0; i--)); do eval "${cleanup_cmds[$i]}" || true; done
  rm -rf "$VOXQUILL_TEST_RUNTIME"
}
trap cleanup EXIT
# shellcheck source=/dev/null
source "$root/tests/services/30-pulse.sh"
"$build/bench/recorder/recorder_bench" "${1:-3600}"
