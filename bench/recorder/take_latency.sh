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

remapped_name="VoxQuillRemappedBench"
module="$(timeout 10 pactl load-module module-remap-source master=null.monitor source_name=vq_remapped_bench \
  format=s16le rate=44100 channels=2 source_properties=device.description="$remapped_name")"
cleanup_cmds+=("timeout 10 pactl unload-module $module")
tone="$VOXQUILL_TEST_RUNTIME/tone"
mkfifo "$tone"
pacat --playback -d null --raw --rate=44100 --channels=2 --format=s16le --latency-msec=20 <"$tone" &
cleanup_cmds+=("kill $! 2>/dev/null")
node -e '
  const rate = 44100, block = Buffer.alloc(rate * 4);
  for (let i = 0; i < rate; i++) {
    const v = Math.round(8000 * Math.sin((2 * Math.PI * 330 * i) / rate));
    block.writeInt16LE(v, i * 4); block.writeInt16LE(v, i * 4 + 2);
  }
  const out = () => { while (process.stdout.write(block)); process.stdout.once("drain", out); };
  process.stdout.on("error", () => process.exit(0));
  out();' >"$tone" &
cleanup_cmds+=("kill $! 2>/dev/null")

bench_driven_run take_latency 600 "$root/bench/recorder/take_latency.mjs" "${programs[0]}" "$remapped_name" "${1:-4}"
