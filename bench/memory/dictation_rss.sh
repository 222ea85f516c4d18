#!/usr/bin/env bash
# Memory over many dictations: drives the real program through WebKitWebDriver (dictation_rss.mjs)
# on private services (Xvfb, a session bus, a keyring, a PulseAudio daemon whose FIFO-fed source
# is the microphone), dictates N times through the record button's command with a generated test
# model and a retention of 100 recordings, and prints the resident set size (RSS) of the program
# and of each of its web processes, with the anonymous part of each (what the process allocated
# itself), after 0, 50, 100 and 200 dictations. Prints figures; never fails on size. Give two
# programs to compare them in one run (each from a fresh profile, one after the other, the order
# alternated by DICTATION_RSS_ROUNDS).
#
#   bench/memory/dictation_rss.sh [program...]     (default: build/src/voxquill)
#   DICTATION_RSS_COUNTS="0 50 100 200"  the checkpoints
#   DICTATION_RSS_ENGINE=whispercpp      or moonshine, parakeet
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/driven_program.bash
source "$root/bench/support/driven_program.bash"
bench_driven_setup dictation-rss "$@"

rounds="${DICTATION_RSS_ROUNDS:-1}"
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < ${#programs[@]}; i++)); do
    # Alternate the order from one round to the next.
    k=$(( (i + r) % ${#programs[@]} ))
    program="${programs[$k]}"
    echo "== $program"
    # shellcheck disable=SC2086
    bench_driven_run dictation-rss 3000 "$root/bench/memory/dictation_rss.mjs" "$program" ${DICTATION_RSS_COUNTS:-0 50 100 200}
  done
done
