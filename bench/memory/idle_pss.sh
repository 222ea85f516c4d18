#!/usr/bin/env bash
# Memory at idle: starts the program on a private Xvfb and session bus with a fresh profile,
# waits until it has settled, and prints the proportional set size (PSS, shared pages split
# between their users) of the program and of every process it started (WebKit's web and network
# processes among them), then the sum. RSS and USS (pages of that process alone) are printed
# beside it: on a machine where other programs map the same libraries, PSS shrinks with their
# number while RSS and USS do not, so compare builds on USS when the machine is busy. Prints figures;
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
total_uss=0
mib() { echo "$1/1024" | bc -l; }
printf '%8s  %10s  %10s  %10s  %s\n' pid "PSS (MiB)" "RSS (MiB)" "USS (MiB)" process
for pid in $(descendants "$app_pid"); do
  read -r kib rss uss < <(awk '/^Pss:/ {p=$2} /^Rss:/ {r=$2} /^Private_(Clean|Dirty):/ {u+=$2} END {print p+0, r+0, u+0}' \
    /proc/"$pid"/smaps_rollup 2>/dev/null || echo "0 0 0")
  total=$((total + kib))
  total_rss=$((total_rss + rss))
  total_uss=$((total_uss + uss))
  printf '%8s  %10.1f  %10.1f  %10.1f  %s\n' "$pid" "$(mib "$kib")" "$(mib "$rss")" "$(mib "$uss")" \
    "$(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-80)"
  if [ "${PSS_MAPPINGS:-0}" -gt 0 ]; then
    awk -v top="$PSS_MAPPINGS" -f "$root/bench/memory/pss_by_mapping.awk" /proc/"$pid"/smaps 2>/dev/null || true
  fi
done
printf '%8s  %10.1f  %10.1f  %10.1f  %s\n' "" "$(mib "$total")" "$(mib "$total_rss")" "$(mib "$total_uss")" \
  "in all, ${settle} s after start (load average $(cut -d' ' -f1 /proc/loadavg))"
