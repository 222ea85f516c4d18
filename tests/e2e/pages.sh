#!/usr/bin/env bash
# End-to-end test of the settings, FFmpeg guide, information and diagnostics pages in the real
# program, driven through WebKitWebDriver (pages.mjs): each page renders in the 500×850 window with
# nothing clipped sideways or spilling out, a screenshot of each is kept in the build folder for
# a person to look at, and settings changed through the pages (a workspace setting and a device
# setting chosen through the folder dialog's test hook) are read back from their stores after a
# reload.
#
# Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS (tests/services/10-xvfb.sh, 20-dbus.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=support/program.bash
source "$here/support/program.bash"
e2e_locate
e2e_require_display
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
# The folder dialog answers with a folder of its own instead of showing itself.
e2e_start_answering_dialogs pages
mkdir -p "$replies/chosen folder"
printf '{"open": "%s"}\n' "$replies/chosen folder" >"$VOXQUILL_TEST_DIALOG_REPLIES"

shots="$build/e2e/pages"
mkdir -p "$shots"

status=0
timeout 300 node "$here/pages.mjs" "http://127.0.0.1:$driver_port" "$program" "$shots" "$replies/chosen folder" \
  "$work/result.json" || status=1
e2e_finish pages "$status"
