#!/usr/bin/env bash
# What the interface costs while the trigger key is held: drives the real program through
# WebKitWebDriver (held_key_cpu.mjs) on private services (Xvfb without a GPU, so pages are drawn in
# software; a session bus, a keyring, a PulseAudio daemon whose FIFO-fed source is the
# microphone), and measures the CPU time of each of the program's web processes over a few
# seconds: on the home page at rest, with the key held (the record button and the overlay
# animate), and with the key held and the pages' animations stopped. Prints figures in cores
# and a screenshot of the held state per program; never fails on speed. Give two programs to
# compare them in one run: they alternate, each from a fresh profile.
#
#   bench/interface/held_key_cpu.sh [program...]    (default: build/src/voxquill)
#   HELD_KEY_CPU_ROUNDS=3        rounds per program (states alternate within each round)
#   HELD_KEY_CPU_SECONDS=5       length of each measurement
#   HELD_KEY_CPU_SHOTS=<folder>  where the screenshots go (default: /tmp)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/driven_program.bash
source "$root/bench/support/driven_program.bash"
bench_driven_setup held-key-cpu "$@"

rounds="${HELD_KEY_CPU_ROUNDS:-3}"
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < ${#programs[@]}; i++)); do
    k=$(( (i + r) % ${#programs[@]} ))
    program="${programs[$k]}"
    echo "== round $((r + 1)): $program"
    bench_driven_run held-key-cpu 600 "$root/bench/interface/held_key_cpu.mjs" "$program" \
      "${HELD_KEY_CPU_SHOTS:-/tmp}/held-key-$k-$r.png"
  done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
