#!/usr/bin/env bash
# End-to-end test of the main window's life and its size on a small screen, in the real program on
# a 1366 × 768 Xvfb screen of its own with a framing window manager (a title bar, a bottom panel),
# driven through WebKitWebDriver (main_window.mjs): the window, frame included, fits the work area
# at start, with the history shown (toasts stay on it) and after it was closed and opened again, and
# the user can make it shorter, down to a height at which the home page still works by scrolling; the history's "Copy to
# Clipboard" puts the transcript on the X clipboard; closed through the window manager's delete
# request it only hides, the trigger key still dictates, the tray's "Open VoxQuill" and a second
# launch bring it back, and the tray's Quit ends the program with status 0.
# Screenshots of the screen and of the window are kept in the build folder for a person to look at.
#
# Needs DBUS_SESSION_BUS_ADDRESS and the PulseAudio daemon (tests/services/20-dbus.sh, 30-pulse.sh);
# the X server is the suite's own.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_require_pulse
e2e_require_fixtures
command -v import >/dev/null || e2e_fail "import is missing (apt package imagemagick)"
command -v xwininfo >/dev/null || e2e_fail "xwininfo is missing (apt package x11-utils)"

# A screen of a common small laptop, private to this suite.
for n in $(seq 141 190); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { small_display=":$n"; break; }
done
Xvfb "$small_display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
small_xvfb=$!
export DISPLAY="$small_display"
e2e_start main_window
e2e_cleanup_cmds=("kill $small_xvfb" "${e2e_cleanup_cmds[@]}")
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${small_display#:}" ] && break; sleep 0.1; done
# A 25-pixel title bar (24 and a 1-pixel border) and a 28-pixel panel: a work area of 1366 × 740.
wm="$build/tests/e2e/framing_wm"
[ -x "$wm" ] || e2e_fail "$wm is missing (build first)"
exec {wm_out}< <(timeout 420 "$wm" 24 28)
wm_pid=$!
e2e_cleanup_cmds=("kill $wm_pid" "${e2e_cleanup_cmds[@]}")
read -r -t 10 -u "$wm_out" wm_ready || true
[ "${wm_ready:-}" = ready ] || e2e_fail "the window manager did not start"
export VOXQUILL_E2E_TITLE=24 VOXQUILL_E2E_PANEL=28

# The driver starts the program through this wrapper, which keeps the program's exit status.
cat >"$work/program.sh" <<WRAP
#!/bin/sh
"$program" "\$@"
echo \$? >"$work/exit-status"
WRAP
chmod +x "$work/program.sh"

mkdir -p "$build/e2e"
status=0
timeout 400 node "$here/main_window.mjs" "http://127.0.0.1:$driver_port" "$work/program.sh" "$program" "$root" "$build/e2e" \
  "$fixtures" "$work/result.json" "$work/exit-status" || status=1
e2e_finish main_window "$status"
