#!/usr/bin/env bash
# End-to-end test of the tray, the overlay window and the transform-clipboard window in the real
# program under Xvfb, driven through WebKitWebDriver (windows.mjs): the tray read through a
# StatusNotifierWatcher of the test's own follows a real recording from the private PulseAudio
# daemon, the overlay maps while there is something to say (above, sticky, no taskbar entry) and
# unmaps after, the transform-clipboard window opens on its route and runs a find/replace
# transformation on the clipboard, and the tray's Quit ends the program. Screenshots of the overlay
# and the transform-clipboard window are kept in the build folder for a person to look at.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon (tests/services/10-xvfb.sh,
# 20-dbus.sh, 30-pulse.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
command -v xwininfo >/dev/null && command -v xprop >/dev/null || e2e_fail "xwininfo and xprop are missing (apt package x11-utils)"
e2e_start windows

mkdir -p "$build/e2e"
status=0
timeout 300 node "$here/windows.mjs" "http://127.0.0.1:$driver_port" "$program" "$root" "$build/e2e" "$build/e2e/fixtures.json" "$work/result.json" || status=1
e2e_finish windows "$status"
