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
program="${1:-${VOXQUILL_BUILD_DIR:-$root/build}/src/voxquill}"
runs="${2:-7}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing (webkit2gtk-driver)" >&2; exit 1; }

# A private display and session bus, unless the caller gives them.
extra_pids=()
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  extra_pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)"
  extra_pids+=("$(sed -n 2p <<<"$bus")")
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
fi

# shellcheck source=../../tests/e2e/support/program.bash
source "$root/tests/e2e/support/program.bash"
e2e_start bench-p1
for pid in "${extra_pids[@]}"; do e2e_cleanup_cmds+=("kill $pid 2>/dev/null"); done

session_file="$work/session"
timeout 900 node "$here/p1_bridge.mjs" "http://127.0.0.1:$driver_port" "$program" "$work/audio" "$runs" "$session_file"
e2e_end_session "$(cat "$session_file" 2>/dev/null || true)"
echo "(load average $(cut -d' ' -f1-3 /proc/loadavg); the machine is shared, so absolute times are high)"
