# Xvfb for every test that needs X11 (sourced by scripts/run-tests.sh).
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { xvfb_display=":$n"; break; }
done
Xvfb "$xvfb_display" -screen 0 1280x1024x24 -nolisten tcp >"$VOXQUILL_TEST_RUNTIME/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup_cmds+=("kill $xvfb_pid")
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${xvfb_display#:}" ] && break; sleep 0.1; done
export DISPLAY="$xvfb_display"
