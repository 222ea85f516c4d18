#!/usr/bin/env bash
# Start-up time to the first painted interface: launches the program on a private Xvfb and
# session bus, then polls the "main" window's pixels until the interface (text on its
# background) is on screen. Prints each run and the median. Fresh profile per run, so every
# run is a first start (web data folder created, nothing cached).
#
#   bench/startup/startup_paint.sh [program] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${1:-${VOXQUILL_BUILD_DIR:-$root/build}/src/voxquill}"
runs="${2:-5}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

work="$(mktemp -d /tmp/voxquill-bench-startup.XXXXXX)"
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)"
bus_pid="$(sed -n 2p <<<"$bus")"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$bus_pid" "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

now_ms() { date +%s%3N; }
times=()
for run in $(seq 1 "$runs"); do
  profile="$work/run$run"
  mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
  start="$(now_ms)"
  HOME="$profile" XDG_RUNTIME_DIR="$profile/runtime" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_CONFIG_HOME="$profile/config" XDG_STATE_HOME="$profile/state" SHELL=/bin/sh "$program" >"$profile/out.log" 2>&1 &
  app_pid=$!
  painted=""
  mapped=""
  while [ $(( $(now_ms) - start )) -lt 30000 ]; do
    id="$( (xwininfo -name VoxQuill 2>/dev/null || true) | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
    if [ -n "$id" ]; then
      [ -n "$mapped" ] || mapped="$(( $(now_ms) - start ))"
      spread="$(import -window "$id" -crop 500x200+0+0 png:- 2>/dev/null | /usr/bin/convert - -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)"
      if /usr/bin/python3 -c "import sys; sys.exit(0 if float('${spread:-0}') > 0.01 else 1)"; then
        painted="$(( $(now_ms) - start ))"
        break
      fi
    fi
    sleep 0.02
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "run $run: window at ${mapped:-?} ms, interface painted at ${painted:-(not within 30 s)} ms"
  [ -n "$painted" ] && times+=("$painted")
done
if [ "${#times[@]}" -gt 0 ]; then
  median="$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
  echo "start-up to first painted interface: median ${median} ms over ${#times[@]} runs (poll resolution about 50-100 ms; load average $(cut -d' ' -f1 /proc/loadavg))"
fi
