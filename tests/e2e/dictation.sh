#!/usr/bin/env bash
# End-to-end dictation in the real program (dictation.mjs): the trigger key held and released
# through XTest, a recording from the private PulseAudio daemon, each local engine's generated test
# model, and the text pasted into a text field of a separate X client (dictation_target.py); a
# quick tap must leave no recording running, a take with no sound must leave the clipboard and
# the field as they were, and a field that asks for the clipboard 0, 200, 500 or 1000 ms after
# Control+V must get the transcript, with the user's clipboard back afterwards.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh;
# the generated models come from the build folder. Set VOXQUILL_E2E_SCREENSHOT to a file to keep
# a picture of the home page after the dictations.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  e2e_fail "the target window needs python3-gi with GTK 3 (apt packages python3-gi gir1.2-gtk-3.0)"
e2e_start dictation

status=0
timeout 420 node "$here/dictation.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" \
  "$work/result.json" "${VOXQUILL_E2E_SCREENSHOT:-}" || status=1
e2e_finish dictation "$status"
