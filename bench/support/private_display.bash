# Sourced by the benches that run the real program: a private Xvfb display and session bus,
# exported as DISPLAY and DBUS_SESSION_BUS_ADDRESS. `bench_private_pids` lists what to stop.
# Before sourcing: `root` (the checkout).
bench_private_pids=()

bench_start_display() {
  local n display=""
  for n in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  bench_private_pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
}

bench_start_bus() {
  local bus
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)"
  bench_private_pids+=("$(sed -n 2p <<<"$bus")")
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
}

bench_stop_private() {
  local pid
  for pid in "${bench_private_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

# bench_private_session <work folder>: the display and bus, and on exit the program in `app_pid`
# stopped, then them, then the folder removed.
bench_private_session() {
  bench_work="$1"
  app_pid=""
  trap bench_end_private_session EXIT
  bench_start_display
  bench_start_bus
}

bench_end_private_session() {
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null || true; fi
  bench_stop_private
  rm -rf "$bench_work"
}

# bench_program [program]: `program`, the given one or the build's, which must exist.
bench_program() {
  program="${1:-${VOXQUILL_BUILD_DIR:-$root/build}/src/voxquill}"
  [ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
}

# bench_program_session <name> [program]: bench_program, then a private session whose work folder
# (`work`) is removed on exit.
bench_program_session() {
  bench_program "${2:-}"
  work="$(mktemp -d "/tmp/voxquill-bench-$1.XXXXXX")"
  bench_private_session "$work"
}
