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
# shellcheck source=../support/driven_program.bash
source "$root/bench/support/driven_program.bash"
bench_driven_setup release-to-text "$@"

bench_driven_run release-to-text 3000 "$root/bench/pipeline/release_to_text.mjs" "${programs[0]}"
