#!/usr/bin/env bash
# The main thread and memory under large inputs from a page, in the real program: large uploads
# as the page's bridge sends them (1 MiB pieces; one, or 16 in parallel), one large body in a
# single request for reference, a 256 MiB argument through the bridge, long string arguments and
# a large event, each while the main window is pinged. Programs alternate (STALLS_ROUNDS turns, 1
# by default); STALLS_BIG_MIB sizes the single upload (1024 by default).
# Prints figures; never fails on them.
#
#   bench/bridge/main_thread_stalls.sh <program> [<program to compare>...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../support/private_display.bash
source "$root/bench/support/private_display.bash"
[ $# -ge 1 ] || { echo "usage: main_thread_stalls.sh <program>..." >&2; exit 2; }
for program in "$@"; do [ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }; done
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing (webkit2gtk-driver)" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || bench_start_display
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bench_start_bus

# shellcheck source=../../tests/e2e/support/program.bash
source "$root/tests/e2e/support/program.bash"
program="$1"
e2e_start bench-stalls
e2e_cleanup_cmds+=(bench_stop_private)

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
timeout 1500 node "$here/main_thread_stalls.mjs" "http://127.0.0.1:$driver_port" "$work/files" "${STALLS_ROUNDS:-1}" \
  "${STALLS_BIG_MIB:-1024}" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
