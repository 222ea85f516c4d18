#!/usr/bin/env bash
# End-to-end test of the interface's recorders in the real program, driven through WebKitWebDriver
# from the main window's page (recorders.mjs): the native recorder, ffmpeg through PulseAudio and
# the web view's own capture, each recording known samples from the private PulseAudio daemon's
# FIFO-fed source, and the recordings' markdown files across a restart of the program.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS, ffmpeg and the PulseAudio daemon of
# tests/services/30-pulse.sh (PULSE_SERVER, VOXQUILL_TEST_PULSE_*).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
program="$build/src/voxquill"

# shellcheck source=support/program.bash
source "$here/support/program.bash"
e2e_require_display
[ -n "${PULSE_SERVER:-}" ] && [ -p "${VOXQUILL_TEST_PULSE_FIFO:-}" ] ||
  e2e_fail "no private PulseAudio daemon (tests/services/30-pulse.sh): PULSE_SERVER and VOXQUILL_TEST_PULSE_FIFO are needed"
command -v ffmpeg >/dev/null || e2e_fail "ffmpeg is missing"
e2e_start recorders

status=0
timeout 400 node "$here/recorders.mjs" "http://127.0.0.1:$driver_port" "$program" "$work" "$work/result.json" || status=1
session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
e2e_end_session "$session"

if [ "$status" -ne 0 ]; then
  echo "     program log (last lines):"
  tail -n 40 "$XDG_STATE_HOME/com.voxquill.app/logs/voxquill.log" 2>/dev/null | sed 's/^/     /' || true
fi
[ "$status" -eq 0 ] && echo "recorders e2e: all checks passed" || echo "recorders e2e: FAILED"
exit "$status"
