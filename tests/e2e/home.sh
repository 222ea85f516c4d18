#!/usr/bin/env bash
# End-to-end test of the interface's start-up and home page in the real program, driven through
# WebKitWebDriver (home.mjs): start-up completes on the home page, the history lists a recording's
# markdown file written before the program started (as text, never markup), every route renders
# with its title, and the 500×850 window's layout has nothing clipped or overlapping. The
# screenshot is kept in the build folder for a person to look at.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services/10-xvfb.sh, 20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
e2e_start home

recordings="$XDG_DATA_HOME/com.voxquill.app/recordings"
mkdir -p "$recordings" "$build/e2e"
status=0
timeout 240 node "$here/home.mjs" "http://127.0.0.1:$driver_port" "$program" "$recordings" \
  "$build/e2e/home-500x850.png" "$work/result.json" || status=1
e2e_finish home "$status"
