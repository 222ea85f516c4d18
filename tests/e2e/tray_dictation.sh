#!/usr/bin/env bash
# End-to-end test of dictating from the tray into another application, then quitting with a
# clipboard manager that never answers, in the real program under Xvfb driven through
# WebKitWebDriver (tray_dictation.mjs): with a text field of a separate X client focused, the
# tray's "Start Dictation" twice shows the closed main window without taking the focus, records,
# and the phrase lands in that field with the user's clipboard given back; then, with a manager
# that owns CLIPBOARD_MANAGER and never answers, the tray's Quit still ends the program at once.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon (tests/services/10-xvfb.sh,
# 20-dbus.sh, 30-pulse.sh); the silent manager is the paste tests' helper in the build folder.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  e2e_fail "the target window needs python3-gi with GTK 3 (apt packages python3-gi gir1.2-gtk-3.0)"
command -v xwininfo >/dev/null || e2e_fail "xwininfo is missing (apt package x11-utils)"
manager="$build/tests/paste/clipboard_manager_helper"
[ -x "$manager" ] || e2e_fail "$manager is missing (build the tests first)"
e2e_start tray_dictation

status=0
timeout 300 node "$here/tray_dictation.mjs" "http://127.0.0.1:$driver_port" "$program" "$root" "$manager" \
  "$fixtures" "$work/result.json" || status=1
e2e_finish tray_dictation "$status"
