#!/usr/bin/env bash
# End-to-end test of media in the real program's web views, driven through WebKitWebDriver
# (media.mjs): a sound plays with no user gesture, the page may capture audio but not video or
# the screen, and kill_child_process ends a child the program spawned while refusing any other
# process. Under automation WebKit grants capture without asking the program, so the permission
# handler itself is tested in a plain web view (tests/platform/desktop/windows/media_permission_web_test.cpp).
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh
# (PULSE_SERVER: the page captures from it and plays into its null sink).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
[ -n "${PULSE_SERVER:-}" ] || e2e_fail "no private PulseAudio daemon (tests/services/30-pulse.sh): PULSE_SERVER is needed"
e2e_start media

status=0

timeout 180 node "$here/media.mjs" "http://127.0.0.1:$driver_port" "$program" "$work/result.json" || status=1
e2e_finish media "$status"
