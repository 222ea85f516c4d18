#!/usr/bin/env bash
# How close a push-to-talk take comes to the key: the real program records while the trigger key is
# held through XTest, and for each take this prints the time from the key press to the first
# captured sample and from the release to the last one (from the program's log of each take), the
# WAV's length against the time held, and how long the stop waited for the source. Sources: the
# 48 kHz sine source, a null output's monitor remapped as a 44.1 kHz stereo microphone and fed a
# tone, and the FIFO pipe source (fed half the hold's length of noise once the recording runs: its
# takes should hold just that).
#
#   bench/recorder/take_latency.sh [takes per source, default 4]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/driven_program.bash
source "$root/bench/support/driven_program.bash"
bench_driven_setup take_latency

# shellcheck source=../../tests/e2e/support/remapped_source.bash
source "$root/tests/e2e/support/remapped_source.bash"
remapped_name="VoxQuillRemappedBench"
remapped_source_start cleanup_cmds "$remapped_name" vq_remapped_bench "$VOXQUILL_TEST_RUNTIME"

bench_driven_run take_latency 600 "$root/bench/recorder/take_latency.mjs" "${programs[0]}" "$remapped_name" "${1:-4}"
