#!/usr/bin/env bash
# End-to-end test of the real program under Xvfb, driven through WebKitWebDriver: the interface
# in "main", calls and refusals per window, assets, events, navigation (app_driver.mjs); then
# the overlay's X11 states, a second launch handing over to the first, and a screenshot.
#
# Needs DISPLAY (tests/services/10-xvfb.sh) and DBUS_SESSION_BUS_ADDRESS (20-dbus.sh); runs with
# its own HOME and XDG folders so it never touches a real profile.
set -euo pipefail
# shellcheck source=support/program.bash
source "$(dirname "$0")/support/program.bash"
e2e_locate
e2e_require_display
e2e_start_answering_dialogs app
port="$driver_port"

# A local file for the file scheme: bytes 0..9, with a space in its name.
mkdir -p "$work/rec dir"
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09' >"$work/rec dir/take 1.wav"
export VOXQUILL_E2E_FILE="$work/rec dir/take 1.wav"

status=0
timeout 180 node "$here/app_driver.mjs" "http://127.0.0.1:$port" "$program" "$work/result.json" || status=1
session="$(node -e 'const r=require(process.argv[1]); process.stdout.write(r.session||"")' "$work/result.json" 2>/dev/null || true)"
first_render="$(node -e 'const r=require(process.argv[1]); process.stdout.write(String(r.firstRenderMs??""))' "$work/result.json" 2>/dev/null || true)"
[ -n "$first_render" ] && echo "info start-up to rendered interface (through WebDriver): ${first_render} ms"

overlay_info="$(xwininfo -name 'VoxQuill Overlay' 2>&1 || true)"
overlay_state="$(xprop -name 'VoxQuill Overlay' _NET_WM_STATE 2>&1 || true)"
main_info="$(xwininfo -name 'VoxQuill' 2>&1 || true)"
check "main is mapped with the title VoxQuill" grep -q 'Map State: IsViewable' <<<"$main_info"
check "overlay exists and is unmapped" grep -q 'Map State: IsUnMapped' <<<"$overlay_info"
for state in _NET_WM_STATE_ABOVE _NET_WM_STATE_STICKY _NET_WM_STATE_SKIP_TASKBAR; do
  check "overlay carries $state" grep -q "$state" <<<"$overlay_state"
done
echo "     overlay $overlay_state"

# A second launch hands over to the first and ends with status 0; the first focuses "main".
# The running instance's log has grown past the size a starting instance would delete: the
# second launch must leave it alone.
log_file="$XDG_STATE_HOME/com.voxquill.app/logs/voxquill.log"
check "the running instance writes its log" test -f "$log_file"
head -c 50000 /dev/zero | tr '\0' 'x' >>"$log_file"
log_size_before="$(stat -c %s "$log_file")"
main_xid="$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$main_info")"
/usr/bin/python3 "$here/app_x11.py" clear-focus >/dev/null
check "focus moved away from main before the second launch" bash -c "! /usr/bin/python3 '$here/app_x11.py' focus-within '$main_xid' >/dev/null"
second_status=0
timeout 20 "$program" >"$work/second.log" 2>&1 || second_status=$?
check "a second launch exits with status 0 (got $second_status)" test "$second_status" -eq 0
focused=1
for _ in $(seq 1 30); do
  if /usr/bin/python3 "$here/app_x11.py" focus-within "$main_xid" >/dev/null; then focused=0; break; fi
  sleep 0.1
done
check "the running instance focused main" test "$focused" -eq 0
check "the second launch left the running instance's log alone" test "$(stat -c %s "$log_file" 2>/dev/null || echo 0)" -ge "$log_size_before"
check "the second launch did not open windows of its own" test "$(xwininfo -root -tree | grep -c '"VoxQuill"')" -eq 1

# What a user would see: a screenshot of the display, kept in the build folder.
mkdir -p "$build/e2e"
shot="$build/e2e/app-screenshot.png"
import -window root "$shot"
spread="$(/usr/bin/convert "$shot" -crop 500x850+0+0 -format '%[fx:standard_deviation]' info:)"
check "the screenshot shows the interface (pixel spread $spread)" /usr/bin/python3 -c "import sys; sys.exit(0 if float('$spread') > 0.01 else 1)"
echo "     screenshot: $shot"

e2e_end_session "$session"

# Without a session bus the single instance is kept with a lock in XDG_RUNTIME_DIR.
nobus="unix:path=$work/no-such-bus"
DBUS_SESSION_BUS_ADDRESS="$nobus" XDG_STATE_HOME="$work/state-nobus" "$program" >"$work/nobus-first.log" 2>&1 &
first_pid=$!
for _ in $(seq 1 100); do [ -e "$XDG_RUNTIME_DIR/com.voxquill.app.lock" ] && break; sleep 0.1; done
sleep 1
nobus_status=0
DBUS_SESSION_BUS_ADDRESS="$nobus" XDG_STATE_HOME="$work/state-nobus2" timeout 20 "$program" >"$work/nobus-second.log" 2>&1 || nobus_status=$?
check "without a session bus a second launch exits with status 0 (got $nobus_status)" test "$nobus_status" -eq 0
check "without a session bus the first instance keeps running" kill -0 "$first_pid"
check "without a session bus the first instance warns in its log" grep -q "No session bus" "$work/nobus-first.log"
check "the lock lives in the private runtime folder" test "$(stat -c %a "$XDG_RUNTIME_DIR/com.voxquill.app.lock")" = 600
kill "$first_pid" 2>/dev/null || true
wait "$first_pid" 2>/dev/null || true
# The login shell that gives the children we start their PATH runs only once the main window
# shows its interface: a heavy profile's processes would otherwise slow the start-up down. This
# shell notes how the main window looked when it was started, then hands over to /bin/sh.
login_saw="$work/login-shell-saw"
cat >"$work/login-shell" <<EOF
#!/bin/sh
id="\$(xwininfo -name VoxQuill 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
spread=0
[ -n "\$id" ] && spread="\$(import -window "\$id" -crop 500x200+0+0 -format '%[fx:standard_deviation]' info: 2>/dev/null)"
echo "\${spread:-0}" >"$login_saw.part" && mv "$login_saw.part" "$login_saw"
exec /bin/sh "\$@"
EOF
chmod +x "$work/login-shell"
SHELL="$work/login-shell" XDG_STATE_HOME="$work/state-login" "$program" >"$work/login.log" 2>&1 &
login_pid=$!
for _ in $(seq 1 300); do [ -s "$login_saw" ] && break; sleep 0.1; done
kill "$login_pid" 2>/dev/null || true
wait "$login_pid" 2>/dev/null || true
check "the program ran the login shell" test -s "$login_saw"
check "the login shell started once the main window showed the interface (pixel spread then: $(cat "$login_saw" 2>/dev/null))" \
  /usr/bin/python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.01 else 1)" "$(cat "$login_saw" 2>/dev/null || echo 0)"

[ "$status" -eq 0 ] && echo "app e2e: all checks passed" || echo "app e2e: FAILED"
exit "$status"
