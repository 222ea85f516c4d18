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
build="${VOXQUILL_BUILD_DIR:-$root/build}"
programs=("$@")
[ "${#programs[@]}" -gt 0 ] || programs=("$build/src/voxquill")
fixtures="$build/e2e/fixtures.json"
[ -f "$fixtures" ] || { echo "held_key_cpu: $fixtures is missing (configure and build first)"; exit 1; }

# The services of the test run, private to this bench.
# shellcheck source=../../tests/services/start.bash
source "$root/tests/services/start.bash"
start_test_services bench-held

rounds="${HELD_KEY_CPU_ROUNDS:-3}"
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < ${#programs[@]}; i++)); do
    k=$(( (i + r) % ${#programs[@]} ))
    program="${programs[$k]}"
    echo "== round $((r + 1)): $program"
    (
      # shellcheck source=../../tests/e2e/support/program.bash
      source "$root/tests/e2e/support/program.bash"
      e2e_start held-key-cpu
      export GGML_NO_BACKTRACE=1
      timeout 600 node "$root/bench/interface/held_key_cpu.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
        "$work/result.json" "${HELD_KEY_CPU_SHOTS:-/tmp}/held-key-$k-$r.png" || echo "held_key_cpu: the run did not complete"
      session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
      e2e_end_session "$session"
    )
  done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
