#!/usr/bin/env bash
# Page → core with a long take, as the pipeline hands a recording over: the page holds the bytes
# of a 48 kHz stereo float WAV of 5, 10, 20 and 40 s and calls transcribe_audio_whisper through
# the page bridge with a model that does not exist, so every step but inference runs. Each program
# given is run in turn, the turns alternated (HANDOFF_ROUNDS times, 2 by default), beside the
# floor: a bare web view posting the same bytes to a custom scheme. Prints medians of 7 calls
# 400 ms apart; exits 1 only when the programs answer differently.
#
#   bench/bridge/handoff.sh <bare_upload> <program> [<program to compare>...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
[ $# -ge 2 ] || { echo "usage: handoff.sh <bare_upload> <program>..." >&2; exit 2; }
bare="$1"
shift
for program in "$@"; do [ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }; done
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing (webkit2gtk-driver)" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || bench_start_display
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bench_start_bus

# shellcheck source=../../tests/e2e/support/program.bash
source "$root/tests/e2e/support/program.bash"
program="$1"
# The audio folder is declared as the interface declares one: after the user picked it in the
# folder dialog, answered here from the suites' replies file.
e2e_start_answering_dialogs bench-handoff
e2e_cleanup_cmds+=(bench_stop_private)

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
timeout 1500 node "$here/handoff.mjs" "http://127.0.0.1:$driver_port" "$bare" "$work/audio" "${HANDOFF_ROUNDS:-2}" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
