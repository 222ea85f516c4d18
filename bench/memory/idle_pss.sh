#!/usr/bin/env bash
# Memory at idle: starts the program on a private Xvfb and session bus with a fresh profile,
# waits until it has settled, and prints the proportional set size (PSS, shared pages split
# between their users) of the program and of every process it started (WebKit's web and network
# processes among them), then the sum. Prints figures; never fails on size.
#
#   bench/memory/idle_pss.sh [program] [seconds to settle]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${1:-${VOXQUILL_BUILD_DIR:-$root/build}/src/voxquill}"
settle="${2:-8}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

work="$(mktemp -d /tmp/voxquill-bench-pss.XXXXXX)"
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

profile="$work/profile"
mkdir -p "$profile/runtime" "$profile/home" && chmod 700 "$profile/runtime"
HOME="$profile/home" XDG_RUNTIME_DIR="$profile/runtime" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  XDG_CONFIG_HOME="$profile/config" XDG_STATE_HOME="$profile/state" SHELL=/bin/sh "$program" >"$work/out.log" 2>&1 &
app_pid=$!
sleep "$settle"

descendants() { # pid → the pid and all below it
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}
total=0
printf '%8s  %10s  %s\n' pid "PSS (MiB)" process
for pid in $(descendants "$app_pid"); do
  kib="$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)"
  [ -n "$kib" ] || continue
  total=$((total + kib))
  printf '%8s  %10.1f  %s\n' "$pid" "$(echo "$kib/1024" | bc -l)" "$(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-80)"
done
printf '%8s  %10.1f  %s\n' "" "$(echo "$total/1024" | bc -l)" "in all, ${settle} s after start (load average $(cut -d' ' -f1 /proc/loadavg))"
