#!/usr/bin/env bash
# Where the start-up goes inside the page: each program is started under WebKitWebDriver, in
# turn, with a fresh profile, and the page's own clock gives its response, DOMContentLoaded and
# first contentful paint (from the document's request on), so the page's work is told apart from
# the program's and WebKit's launch (bench/startup/startup_paint.sh measures the whole). Prints
# each run and the medians, and fails when the programs paint different home pages.
#
#   bench/startup/page_paint.sh [runs] [program...]   (default: 5 runs of the build's program)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-5}"
shift || true
# shellcheck source=../support/driven_program.bash
source "$root/bench/support/driven_program.bash"
bench_driven_setup page-paint "$@"
results="$(mktemp -d /tmp/voxquill-bench-page-paint.XXXXXX)"
trap 'rm -rf "$results"; stop_test_services' EXIT

field() { node -e 'const r=require(process.argv[1]); const v=r[process.argv[2]]; process.stdout.write(v==null?"":String(v))' "$1" "$2"; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A fcp
for run in $(seq 1 "$runs"); do
  for p in "${!programs[@]}"; do
    out="$results/$p-$run.json"
    bench_driven_run page-paint 120 "$root/bench/startup/page_paint.mjs" "${programs[$p]}" "$out" >/dev/null 2>&1 || true
    if [ ! -s "$out" ] || [ -n "$(field "$out" error)" ]; then
      echo "run $run ${programs[$p]}: no figures ($( [ -s "$out" ] && field "$out" error))"
      continue
    fi
    echo "run $run ${programs[$p]}: response $(field "$out" responseEnd) ms, DOMContentLoaded $(field "$out" domContentLoaded) ms, first contentful paint $(field "$out" firstContentfulPaint) ms (load $(cut -d' ' -f1 /proc/loadavg))"
    fcp[$p]+="$(field "$out" firstContentfulPaint) "
    field "$out" home >"$results/home-$p.txt"
  done
done
status=0
for p in "${!programs[@]}"; do
  # shellcheck disable=SC2086
  [ -n "${fcp[$p]:-}" ] && echo "${programs[$p]}: first contentful paint median $(median ${fcp[$p]}) ms after the document's request"
  if [ "$p" -gt 0 ] && ! cmp -s "$results/home-0.txt" "$results/home-$p.txt"; then
    echo "the home page ${programs[$p]} painted differs from that of ${programs[0]}:"
    diff "$results/home-0.txt" "$results/home-$p.txt" | head -n 20 || true
    status=1
  fi
done
echo "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
exit "$status"
