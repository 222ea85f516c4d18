#!/usr/bin/env bash
# End-to-end test of the shortcuts in the real program, driven through WebKitWebDriver
# (shortcuts.mjs) with the keys pressed through XTest (support/xtest_key.py): the default global
# toggle Control+Shift+F8 starts and stops a real recording from the private PulseAudio daemon,
# and push-to-talk held with key repeat (the global Alt+Shift+D, and the local "p" in the focused
# window) gives exactly one recording; a global shortcut recorded in its settings field works. The shortcut
# settings pages are shot at 500×850 into the build folder for a person to look at.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
e2e_start shortcuts

mkdir -p "$build/e2e"
status=0
timeout 240 node "$here/shortcuts.mjs" "http://127.0.0.1:$driver_port" "$program" "$here/support/xtest_key.py" \
  "$build/e2e/shortcuts" "$work/result.json" || status=1
e2e_finish shortcuts "$status"
