#!/usr/bin/env bash
# Stop → samples at the engine, in the real program: the page reads a recording through the
# app's file scheme and hands its bytes to a transcription command whose model does not exist, so
# the call ends right after the conversion to engine samples (inference excluded). The bytes
# travel either as base64 inside the JSON message (the old path) or as a raw request body to the
# upload scheme (the new one), alternating in one run; both copies are checked byte for byte.
# Prints figures; never fails on speed.
#
#   bench/bridge/p1_bridge.sh [program] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
bench_program "${1:-}"
runs="${2:-7}"
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing (webkit2gtk-driver)" >&2; exit 1; }

# A private display and session bus, unless the caller gives them.
[ -n "${DISPLAY:-}" ] || bench_start_display
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bench_start_bus

# shellcheck source=../../tests/e2e/support/program.bash
source "$root/tests/e2e/support/program.bash"
e2e_start bench-p1
e2e_cleanup_cmds+=(bench_stop_private)

session_file="$work/session"
timeout 900 node "$here/p1_bridge.mjs" "http://127.0.0.1:$driver_port" "$program" "$work/audio" "$runs" "$session_file"
e2e_end_session "$(cat "$session_file" 2>/dev/null || true)"
echo "(load average $(cut -d' ' -f1-3 /proc/loadavg); the machine is shared, so absolute times are high)"
