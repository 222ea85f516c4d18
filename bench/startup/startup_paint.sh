#!/usr/bin/env bash
# Start-up time to the main window mapped and to the first painted interface: launches the
# program on a private Xvfb and session bus, polls until the "main" window is viewable (mapped,
# not merely created), then its pixels until the interface (text on its background) is on
# screen. The program gets the user's own login shell and HOME (so its login profile runs as it
# would) and private XDG folders. Runs alternate between a fresh profile (first start: web data
# folder created, nothing cached) and a returning one (the folders of an earlier start). Prints
# each run and the medians of each kind. Given further programs (a build from before a change, the
# bare web-view program), they all run alternately, each with its own returning profile, and each
# gets medians.
#
#   bench/startup/startup_paint.sh [program] [runs of each kind] [other program...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
bench_program_session startup "${1:-}"
runs="${2:-5}"
programs=("$program")
for other in "${@:3}"; do
  [ -x "$other" ] || { echo "no program at $other" >&2; exit 1; }
  programs+=("$other")
done

login_shell="${SHELL:-/bin/sh}"
now_ms() { date +%s%3N; }
shell_start="$(now_ms)"
"$login_shell" -ilc true </dev/null >/dev/null 2>&1 || true
echo "login shell $login_shell: $(( $(now_ms) - shell_start )) ms on its own (-ilc true)"

# Each program's returning profile; its first start is not measured.
run_once() { # program profile → sets mapped and painted
  local program="$1" profile="$2"
  mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
  start="$(now_ms)"
  run_mark="$profile/$start"
  VOXQUILL_BENCH_RUN="$run_mark" XDG_RUNTIME_DIR="$profile/runtime" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    XDG_CONFIG_HOME="$profile/config" XDG_STATE_HOME="$profile/state" SHELL="$login_shell" "$program" >"$profile/out.log" 2>&1 &
  app_pid=$!
  painted=""
  mapped=""
  while [ $(( $(now_ms) - start )) -lt 30000 ]; do
    info="$(xwininfo -name VoxQuill 2>/dev/null || true)"
    id="$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")"
    if [ -n "$id" ] && grep -q 'Map State: IsViewable' <<<"$info"; then
      [ -n "$mapped" ] || mapped="$(( $(now_ms) - start ))"
      # One process per look: the poll shares the processor with the start it measures.
      spread="$(import -window "$id" -crop 500x200+0+0 -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)"
      if awk -v spread="${spread:-0}" 'BEGIN { exit !(spread + 0 > 0.01) }'; then
        painted="$(( $(now_ms) - start ))"
        break
      fi
    fi
    sleep 0.02
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  end_leftovers "$run_mark"
}

# The program's login shell runs in a session of its own and outlives the program for as long as
# its profile takes: each run's would load the machine under the runs after it. They carry the
# run's mark in their environment; nothing else does. They are asked to end first (an interactive
# shell ends on SIGHUP, scripts on SIGTERM) so that what they hold is given back: a profile's tool
# killed outright can leave its lock behind, and a version manager's stale lock made every later
# login shell on this machine wait its full minute. What is still there after two seconds is killed.
marked_pids() { # mark
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}" && pid="${pid%/environ}"
    if grep -qzxF "VOXQUILL_BENCH_RUN=$1" "$environ" 2>/dev/null; then echo "$pid"; fi
  done
}
end_leftovers() { # mark
  local pids _
  pids="$(marked_pids "$1")"
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -HUP $pids 2>/dev/null || true
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 1 40); do
    pids="$(marked_pids "$1")"
    [ -n "$pids" ] || return 0
    sleep 0.05
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for p in "${!programs[@]}"; do run_once "${programs[$p]}" "$work/returning$p"; done
declare -A mapped_ms painted_ms
for run in $(seq 1 "$runs"); do
  for kind in fresh returning; do
    for p in "${!programs[@]}"; do
      if [ "$kind" = fresh ]; then run_once "${programs[$p]}" "$work/fresh$p-$run"; else run_once "${programs[$p]}" "$work/returning$p"; fi
      echo "run $run ($kind) ${programs[$p]}: window mapped at ${mapped:-?} ms, interface painted at ${painted:-(not within 30 s)} ms (load $(cut -d' ' -f1 /proc/loadavg))"
      if [ -n "$mapped" ]; then mapped_ms[$p$kind]+="$mapped "; fi
      if [ -n "$painted" ]; then painted_ms[$p$kind]+="$painted "; fi
    done
  done
done
for p in "${!programs[@]}"; do
  for kind in fresh returning; do
    # shellcheck disable=SC2086
    if [ -n "${painted_ms[$p$kind]:-}" ]; then echo "${programs[$p]}, $kind profile: mapped median $(median ${mapped_ms[$p$kind]}) ms, painted median $(median ${painted_ms[$p$kind]}) ms"; fi
  done
done
# The last program given is the yardstick (the bare web-view program, as the bench target runs it).
last=$(( ${#programs[@]} - 1 ))
for p in "${!programs[@]}"; do
  [ "$p" -lt "$last" ] || break
  for kind in fresh returning; do
    # shellcheck disable=SC2086
    if [ -n "${painted_ms[$p$kind]:-}" ] && [ -n "${painted_ms[$last$kind]:-}" ]; then
      awk -v a="$(median ${painted_ms[$p$kind]})" -v b="$(median ${painted_ms[$last$kind]})" -v name="${programs[$p]}" -v kind="$kind" \
        'BEGIN { printf "%s, %s profile: painted at %.2fx the last program\n", name, kind, a / b }'
    fi
  done
done
echo "(login shell $login_shell; load average $(cut -d' ' -f1-3 /proc/loadavg))"
