#!/usr/bin/env bash
# End-to-end test of a take cut short by a crash (recovery.mjs): the program is killed with SIGKILL
# while it records, started again, and the take must come back as a failed recording whose audio
# plays and which transcribes when it is retried.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh;
# the generated Whisper model comes from the build folder.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
e2e_start recovery

status=0
timeout 300 node "$here/recovery.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" || status=1
e2e_finish recovery "$status"
