#!/usr/bin/env bash
# End-to-end test of the recordings and transformations pages in the real program, driven through
# WebKitWebDriver (tables.mjs): a recording made by the native recorder from the private PulseAudio
# daemon's FIFO-fed source is listed on the recordings page and its audio is read only when its
# "Play recording" is clicked (the time from the click to the sound is printed for takes of one
# second, one minute, ten minutes and an hour); it plays to its end, pauses and seeks, and the
# players share the page's one output, closed when the page is left; its download through the save
# dialog writes the same bytes,
# deleting it from the editor removes its markdown and audio files, a row left transcribing when
# the program is killed is failed after the restart, and both pages are photographed in the
# 500×850 window (the recordings page and the recording editor also at 1366×768; kept in the build
# folder for a person to look at) with their layout checked.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
# The save dialog answers from a file that tables.mjs writes.
e2e_start_answering_dialogs tables
mkdir -p "$build/e2e"

status=0
timeout 420 node "$here/tables.mjs" "http://127.0.0.1:$driver_port" "$program" "$work" "$build/e2e" "$work/result.json" || status=1
e2e_finish tables "$status"
