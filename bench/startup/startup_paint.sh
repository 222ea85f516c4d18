#!/usr/bin/env bash
# Start-up time to the main window mapped and to the first painted interface: launches the
# program on a private Xvfb and session bus, polls until the "main" window is viewable (mapped,
# not merely created), then its pixels until the interface (text on its background) is on
# screen. The program gets the user's own login shell and HOME (so its login profile runs as it
# would) and private XDG folders. Runs alternate between a fresh profile (first start: web data
# folder created, nothing cached) and a returning one (the folders of an earlier start). Prints
# each run and the medians of each kind.
#
#   bench/startup/startup_paint.sh [program] [runs of each kind]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
bench_program_session startup "${1:-}"
runs="${2:-5}"

login_shell="${SHELL:-/bin/sh}"
now_ms() { date +%s%3N; }
shell_start="$(now_ms)"
"$login_shell" -ilc true </dev/null >/dev/null 2>&1 || true
echo "login shell $login_shell: $(( $(now_ms) - shell_start )) ms on its own (-ilc true)"

returning="$work/returning"
# The returning profile's first start is not measured.
run_once() { # profile → sets mapped and painted
  local profile="$1"
  mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
  start="$(now_ms)"
  XDG_RUNTIME_DIR="$profile/runtime" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_CONFIG_HOME="$profile/config" XDG_STATE_HOME="$profile/state" SHELL="$login_shell" "$program" >"$profile/out.log" 2>&1 &
  app_pid=$!
  painted=""
  mapped=""
  while [ $(( $(now_ms) - start )) -lt 30000 ]; do
    info="$(xwininfo -name VoxQuill 2>/dev/null || true)"
    id="$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")"
    if [ -n "$id" ] && grep -q 'Map State: IsViewable' <<<"$info"; then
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
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
run_once "$returning"
declare -A mapped_ms painted_ms
for run in $(seq 1 "$runs"); do
  for kind in fresh returning; do
    if [ "$kind" = fresh ]; then run_once "$work/fresh$run"; else run_once "$returning"; fi
    echo "run $run ($kind): window mapped at ${mapped:-?} ms, interface painted at ${painted:-(not within 30 s)} ms"
    if [ -n "$mapped" ]; then mapped_ms[$kind]+="$mapped "; fi
    if [ -n "$painted" ]; then painted_ms[$kind]+="$painted "; fi
  done
done
for kind in fresh returning; do
  # shellcheck disable=SC2086
  if [ -n "${painted_ms[$kind]:-}" ]; then echo "$kind profile: mapped median $(median ${mapped_ms[$kind]}) ms, painted median $(median ${painted_ms[$kind]}) ms"; fi
done
echo "(login shell $login_shell; poll resolution about 50-100 ms; load average $(cut -d' ' -f1 /proc/loadavg))"
