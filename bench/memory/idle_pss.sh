#!/usr/bin/env bash
# Memory at idle: starts the program on a private Xvfb and session bus with a fresh profile,
# waits until it has settled, and prints the proportional set size (PSS, shared pages split
# between their users) of the program and of every process it started (WebKit's web and network
# processes among them), then the sum. RSS is printed beside it: on a machine where other
# programs map the same libraries, PSS shrinks with their number, RSS does not. Prints figures;
# never fails on size. With PSS_MAPPINGS=N each process is followed by its N largest mappings
# (by file, [heap], [stack], anonymous), to show where the memory is.
#
#   bench/memory/idle_pss.sh [program] [seconds to settle]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
bench_program_session pss "${1:-}"
settle="${2:-8}"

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
total_rss=0
printf '%8s  %10s  %10s  %s\n' pid "PSS (MiB)" "RSS (MiB)" process
for pid in $(descendants "$app_pid"); do
  read -r kib rss < <(awk '/^Pss:/ {p=$2} /^Rss:/ {r=$2} END {print p+0, r+0}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo "0 0")
  total=$((total + kib))
  total_rss=$((total_rss + rss))
  printf '%8s  %10.1f  %10.1f  %s\n' "$pid" "$(echo "$kib/1024" | bc -l)" "$(echo "$rss/1024" | bc -l)" \
    "$(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-80)"
  if [ "${PSS_MAPPINGS:-0}" -gt 0 ]; then
    awk -v top="$PSS_MAPPINGS" -f "$root/bench/memory/pss_by_mapping.awk" /proc/"$pid"/smaps 2>/dev/null || true
  fi
done
printf '%8s  %10.1f  %10.1f  %s\n' "" "$(echo "$total/1024" | bc -l)" "$(echo "$total_rss/1024" | bc -l)" \
  "in all, ${settle} s after start (load average $(cut -d' ' -f1 /proc/loadavg))"
