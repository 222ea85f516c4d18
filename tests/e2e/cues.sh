#!/usr/bin/env bash
# End-to-end test of the sound cues in the real program (cues.mjs): the default sink's monitor is
# recorded while takes are made by push-to-talk, by the toggle shortcut and by the record button,
# with every cue on; each cue must reach the sound server at its moment (start while the take runs,
# stop after the release, the completion bell after the transcription), not just have play() resolve.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh
# (the program plays into its null sink); the generated Whisper model comes from the build folder.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
command -v parec >/dev/null || e2e_fail "parec is missing (apt package pulseaudio-utils)"
e2e_start cues

status=0
timeout 300 node "$here/cues.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" || status=1
e2e_finish cues "$status"
