#!/usr/bin/env bash
# Release to text in the real program (release_to_text.mjs), on private services (Xvfb, a session
# bus, a keyring, a PulseAudio daemon whose FIFO-fed source is the microphone): the trigger key is
# held and let go through XTest, the recording is transcribed by each local engine's generated
# test model and pasted into the field of a separate X client (tests/e2e/dictation_target.py).
# For each engine and length of speech it prints the median time from the release to each stage
# (the stop call answered, the transcribe call posted and answered, write_text answered, the text
# in the field) and the overhead beyond the engine call and the 50 ms paste wait, beside the same
# commands sent back to back through the page's bridge with no interface code between them. The
# two sides alternate take by take and their texts are checked equal. Prints figures; never fails
# on speed. Not part of ctest: run it by hand on a built tree.
#
#   bench/pipeline/release_to_text.sh [program]      (default: build/src/voxquill)
#   RELEASE_TO_TEXT_RUNS=5                 takes per side, after one warm-up take each
#   RELEASE_TO_TEXT_SECONDS="2 10"         lengths of speech
#   RELEASE_TO_TEXT_ENGINES="moonshine whispercpp parakeet"
#   RELEASE_TO_TEXT_RECORDINGS=0           earlier recordings stored in the folder before the takes
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
program="${1:-$build/src/voxquill}"
fixtures="$build/e2e/fixtures.json"
[ -x "$program" ] || { echo "release_to_text: $program is missing (build first)"; exit 1; }
[ -f "$fixtures" ] || { echo "release_to_text: $fixtures is missing (configure and build first)"; exit 1; }

# The services of the test run, private to this bench.
# shellcheck source=../../tests/services/start.bash
source "$root/tests/services/start.bash"
start_test_services bench-r2t

(
  # shellcheck source=../../tests/e2e/support/program.bash
  source "$root/tests/e2e/support/program.bash"
  e2e_start release-to-text
  export GGML_NO_BACKTRACE=1
  timeout 3000 node "$root/bench/pipeline/release_to_text.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
    "$work/result.json" "$work" || echo "release_to_text: the run did not complete"
  session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
  e2e_end_session "$session"
)
