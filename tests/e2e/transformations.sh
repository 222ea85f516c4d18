#!/usr/bin/env bash
# End-to-end test of the provider calls in the real program, driven through WebKitWebDriver from
# the main window's page (transformations.mjs): a prompt transformation and a self-hosted
# transcription, made by the interface's own engine and clients and sent through the native
# http plugin to a loopback server.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services/10-xvfb.sh, 20-dbus.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VOXQUILL_BUILD_DIR:-$root/build}"
program="$build/src/voxquill"

# shellcheck source=support/program.bash
source "$here/support/program.bash"
e2e_require_display
e2e_start transformations

# The interface's modules under test, bundled into one script for the page.
(cd "$root/ui" && timeout 300 node "$here/transformations/build-page-entry.mjs" "$work/page" >"$work/bundle.log" 2>&1) ||
  { cat "$work/bundle.log" >&2; e2e_fail "could not bundle the page script"; }

status=0
timeout 180 node "$here/transformations.mjs" "http://127.0.0.1:$driver_port" "$program" \
  "$work/page/page-entry.js" "$work/result.json" || status=1
session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
e2e_end_session "$session"

if [ "$status" -ne 0 ]; then
  echo "     program log (last lines):"
  tail -n 40 "$XDG_STATE_HOME/com.voxquill.app/logs/voxquill.log" 2>/dev/null | sed 's/^/     /' || true
fi
[ "$status" -eq 0 ] && echo "transformations e2e: all checks passed" || echo "transformations e2e: FAILED"
exit "$status"
