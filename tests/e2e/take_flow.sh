#!/usr/bin/env bash
# Takes one after another in the real program (take_flow.mjs): with no device chosen each take
# records from the system's default source of that moment; a next take starts while the previous
# one still holds the side-work gate; push-to-talk works before the workspace has loaded, and a
# take made then keeps the stored transformation selection. Prints the time from the program's
# start to the first working push-to-talk with 0 and with 1,000 recordings.
#
# Needs DISPLAY, DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon of tests/services/30-pulse.sh.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
e2e_start take_flow

# The daemon is shared with the other suites: its default source is put back afterwards.
default_source="$(pactl info | sed -n 's/^Default Source: //p')"
e2e_cleanup_cmds+=("pactl set-default-source '$default_source'")

status=0
timeout 600 node "$here/take_flow.mjs" "http://127.0.0.1:$driver_port" "$program" "$fixtures" "$work/result.json" || status=1
e2e_finish take_flow "$status"
