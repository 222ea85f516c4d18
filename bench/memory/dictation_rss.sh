#!/usr/bin/env bash
# Memory over many dictations: drives the real program through WebKitWebDriver (dictation_rss.mjs)
# on private services (Xvfb, a session bus, a keyring, a PulseAudio daemon whose FIFO-fed source
# is the microphone), dictates N times through the record button's command with the generated
# Whisper test model and a retention of 100 recordings, and prints the resident set size (RSS) of
# each web process of the program after 0, 50, 100 and 200 dictations. Prints figures; never fails
# on size. Give two programs to compare them in one run (each from a fresh profile, one after the
# other, the order alternated by DICTATION_RSS_ROUNDS).
#
#   bench/memory/dictation_rss.sh [program...]     (default: build/src/voxquill)
#   DICTATION_RSS_COUNTS="0 50 100 200"  the checkpoints
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
programs=("$@")
[ "${#programs[@]}" -gt 0 ] || programs=("$build/src/voxquill")
fixtures="$build/e2e/fixtures.json"
[ -f "$fixtures" ] || { echo "dictation_rss: $fixtures is missing (configure and build first)"; exit 1; }

# The services of the test run, private to this bench.
# shellcheck source=../../tests/services/start.bash
source "$root/tests/services/start.bash"
start_test_services bench-rss

rounds="${DICTATION_RSS_ROUNDS:-1}"
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < ${#programs[@]}; i++)); do
    # Alternate the order from one round to the next.
    k=$(( (i + r) % ${#programs[@]} ))
    program="${programs[$k]}"
    echo "== $program"
    (
      # shellcheck source=../../tests/e2e/support/program.bash
      source "$root/tests/e2e/support/program.bash"
      e2e_start dictation-rss
      export GGML_NO_BACKTRACE=1
      timeout 3000 node "$root/bench/memory/dictation_rss.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
        "$work/result.json" ${DICTATION_RSS_COUNTS:-0 50 100 200} || echo "dictation_rss: the run did not complete"
      session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
      e2e_end_session "$session"
    )
  done
done
