#!/usr/bin/env bash
# End-to-end checks of the page bridge at its limits, in the real program under Xvfb, driven
# through WebKitWebDriver (bridge_limits.mjs): a 256 MiB argument and long texts while the main
# window is pinged (its main thread must keep answering), oversized and malformed messages refused
# with clear errors, and messages in flight while the page reloads and while the program quits.
#
# Needs DISPLAY (tests/services/10-xvfb.sh) and DBUS_SESSION_BUS_ADDRESS (20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_start bridge-limits

status=0
timeout 420 node "$here/bridge_limits.mjs" "http://127.0.0.1:$driver_port" "$program" "$work/files" "$work/session" \
  "$XDG_STATE_HOME/com.voxquill.app/logs/voxquill.log" "$TMPDIR/voxquill-crash.log" || status=1
e2e_end_session "$(cat "$work/session" 2>/dev/null || true)"
[ "$status" -eq 0 ] && echo "bridge limits e2e: all checks passed" || echo "bridge limits e2e: FAILED"
exit "$status"
