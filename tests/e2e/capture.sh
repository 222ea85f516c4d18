#!/usr/bin/env bash
# Every word of a push-to-talk take is captured (capture.mjs): the trigger key is held through
# XTest for 0.5, 1, 1.5 and 3 s while the real program records from a timer-driven source (the
# private daemon's 48 kHz sine source, and a null output's monitor remapped as a 44.1 kHz stereo
# microphone and fed a tone without pause), and each take's WAV must hold the time the key was
# held, less at most 100 ms at the start and 30 ms at the end.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
command -v pacat >/dev/null || e2e_fail "pacat is missing (apt package pulseaudio-utils)"
e2e_start capture

# shellcheck source=support/remapped_source.bash
source "$here/support/remapped_source.bash"
remapped_name="VoxQuillRemapped$$"
remapped_source_start e2e_cleanup_cmds "$remapped_name" "vq_remapped_$$" "$work"

status=0
timeout 600 node "$here/capture.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" \
  "$remapped_name" || status=1
e2e_finish capture "$status"
