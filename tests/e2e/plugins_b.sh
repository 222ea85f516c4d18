#!/usr/bin/env bash
# End-to-end test of the http, global-shortcut, tray, menu, image and resources plugins in the
# real program under Xvfb, driven through WebKitWebDriver (plugins_b.mjs): each answers from
# "main" and is refused from "overlay"; fetch against a loopback server; a shortcut held through
# XTest; the tray read through a StatusNotifierWatcher of the test's own on the session bus.
#
# Needs DISPLAY (tests/services/10-xvfb.sh) and DBUS_SESSION_BUS_ADDRESS (20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
e2e_start plugins-b

status=0
timeout 240 node "$here/plugins_b.mjs" "http://127.0.0.1:$driver_port" "$program" "$root" || status=1
[ "$status" -eq 0 ] && echo "plugins e2e: all checks passed" || echo "plugins e2e: FAILED"
exit "$status"
