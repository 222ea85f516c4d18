#!/usr/bin/env bash
# End-to-end test of the interface's recorders in the real program, driven through WebKitWebDriver
# from the main window's page (recorders.mjs): the native recorder, ffmpeg through PulseAudio and
# the web view's own capture, each recording known samples from the private PulseAudio daemon's
# FIFO-fed source, and the recordings' markdown files across a restart of the program.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS, ffmpeg and the PulseAudio daemon of
# tests/services/30-pulse.sh (PULSE_SERVER, VOXQUILL_TEST_PULSE_*).
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
command -v ffmpeg >/dev/null || e2e_fail "ffmpeg is missing"
# The save dialog of a download answers from a file that recorders.mjs writes.
e2e_start_answering_dialogs recorders

status=0
timeout 400 node "$here/recorders.mjs" "http://127.0.0.1:$driver_port" "$program" "$work" "$work/result.json" || status=1
e2e_finish recorders "$status"
