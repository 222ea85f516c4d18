#!/usr/bin/env bash
# End-to-end test of the provider calls in the real program, driven through WebKitWebDriver from
# the main window's page (transformations.mjs): a prompt transformation and a self-hosted
# transcription, made by the interface's own engine and clients and sent through the native
# http plugin to a loopback server.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services/10-xvfb.sh, 20-dbus.sh).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_start transformations

# The interface's modules under test, bundled into one script for the page.
(cd "$root/ui" && timeout 300 node "$here/transformations/build-page-entry.mjs" "$work/page" >"$work/bundle.log" 2>&1) ||
  { cat "$work/bundle.log" >&2; e2e_fail "could not bundle the page script"; }

status=0
timeout 180 node "$here/transformations.mjs" "http://127.0.0.1:$driver_port" "$program" \
  "$work/page/page-entry.js" "$work/result.json" || status=1
e2e_finish transformations "$status"
