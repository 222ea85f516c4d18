#!/usr/bin/env bash
# End-to-end test of the native path in the real program, driven through WebKitWebDriver from the
# main window's page (pipeline.mjs): a recording from the private PulseAudio daemon's FIFO-fed
# source into a WAV file, that file's bytes transcribed by the three engines' generated test
# models, and a command's output record, each checked as the page receives it.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh
# (PULSE_SERVER, VOXQUILL_TEST_PULSE_*); the generated models come from the build folder.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
e2e_start_answering_dialogs pipeline

status=0
timeout 300 node "$here/pipeline.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
  "$work/recordings" "$work/result.json" || status=1
e2e_finish pipeline "$status"
