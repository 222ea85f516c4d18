#!/usr/bin/env bash
# End-to-end checks of bulk bytes in the real program (bulk_bytes.mjs): large binary arguments
# reach commands through the upload scheme byte for byte, an upload id answers once and only to
# the window that posted it, and the scheme takes nothing but POST.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_start_answering_dialogs bulk-bytes

status=0
timeout 300 node "$here/bulk_bytes.mjs" "http://127.0.0.1:$driver_port" "$program" "$work/files" "$work/session" || status=1
e2e_end_session "$(cat "$work/session" 2>/dev/null || true)"
[ "$status" -eq 0 ] && echo "bulk bytes e2e: all checks passed" || echo "bulk bytes e2e: FAILED"
exit "$status"
